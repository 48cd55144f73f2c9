#pragma once
// What an upload from the page must be to become an image of the folder: a name that the line
// could create too and that names an entry of the folder alone, and the length of an image.
// Each check returns why not, in words for the page, or "" when it fits.

#include <cstddef>
#include <string>

// The longest name the file system takes, in bytes.
inline constexpr std::size_t kLongestName = 255;

std::string UploadNameRefusal(const std::string& name);
std::string UploadSizeRefusal(std::size_t bytes);
