#pragma once
// The rate a transfer shows: bytes over the elapsed time in milliseconds, never more than the
// line can carry, so that no figure claims a speed the line does not have.

#include <algorithm>
#include <cstdint>

// A character on the line: a start bit, eight data bits and a stop bit.
inline constexpr std::int64_t kBitsPerCharacter = 10;

// Characters a second that a line of nLineRate bit/s carries at most.
constexpr std::int64_t LineCharactersPerSecond(std::int32_t nLineRate) {
    return nLineRate / kBitsPerCharacter;
}

// Bytes per second for `bytes` moved in `elapsedMs` (taken as at least one millisecond), at most
// what a line of nLineRate bit/s carries; nLineRate 0 is a line of unknown speed.
constexpr std::int64_t TransferRate(std::int64_t bytes, std::int64_t elapsedMs,
                                    std::int32_t nLineRate) {
    const std::int64_t rate = bytes * 1000 / std::max<std::int64_t>(1, elapsedMs);
    return nLineRate > 0 ? std::min(rate, LineCharactersPerSecond(nLineRate)) : rate;
}
