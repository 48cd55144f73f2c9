#pragma once
// Lays out a listing stream the way the remote machine's 40-column screen shows it: a character
// that lands in the last column moves the cursor to the next line by itself, 0x0D ends a line,
// a page pause (0x00 0x01) shows nothing, and the end pair (0x00 0x00) ends the listing.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace remote {

inline constexpr std::size_t kScreenColumns = 40;

// The screen lines, exactly as laid out (trailing spaces kept). The last line is left out when
// nothing was written on it.
std::vector<std::string> ListingScreenLines(std::span<const std::uint8_t> stream);

}  // namespace remote
