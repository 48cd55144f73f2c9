#pragma once
// The sector packet: a 256-byte sector coded as differences from the byte before (a non-zero
// byte d gives v + d) with runs of the same value (0x00, then the position where the run ends,
// 0 standing for 256), followed by the CRC-16 of the sector, low byte first.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "tools/remote_disk_layout.h"

namespace remote {

using Sector = std::array<std::uint8_t, kSectorBytes>;

// The one packet the coding allows for this sector, check bytes included.
std::vector<std::uint8_t> EncodeSectorPacket(std::span<const std::uint8_t, kSectorBytes> sector);

enum class PacketStatus {
    kGood,        // the check bytes agree with the decoded sector
    kBadCheck,    // the packet was complete but its check bytes disagree
    kIncomplete,  // the byte source ran dry before the packet ended
};

struct DecodedPacket {
    PacketStatus status = PacketStatus::kIncomplete;
    Sector sector{};
    std::vector<std::uint8_t> raw;  // the bytes taken from the source, in order
    // True when `raw` is exactly the packet EncodeSectorPacket gives for `sector`.
    bool IsCanonical() const;
};

// Gives the next byte, or false when none comes.
using ByteSource = std::function<bool(std::uint8_t*)>;

// Reads one packet from the source. A run whose end is not beyond the current position fills to
// the end of the sector; nothing is ever written outside the sector.
DecodedPacket DecodeSectorPacket(const ByteSource& next);

}  // namespace remote
