/*
 * Turns a sector into its packet and back. Both directions walk the sector with the same pair of
 * values, the position and the previous byte, which starts at 0, so a change to one must be
 * mirrored in the other. The decoder pulls its bytes through a callback and keeps them in `raw`,
 * which lets IsCanonical encode the decoded sector again and compare.
 */
#include "tools/remote_sector_codec.h"

#include <algorithm>

#include "tools/remote_crc.h"

namespace remote {

namespace {

void AppendCheckBytes(std::vector<std::uint8_t>& packet, std::uint16_t crc) {
    packet.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    packet.push_back(static_cast<std::uint8_t>(crc >> 8));
}

}  // namespace

std::vector<std::uint8_t> EncodeSectorPacket(std::span<const std::uint8_t, kSectorBytes> sector) {
    std::vector<std::uint8_t> packet;
    std::uint8_t previous = 0;
    int i = 0;
    while (i < kSectorBytes) {
        const std::uint8_t value = sector[i];
        // A zero difference cannot stand for itself, since 0x00 marks a run. A sector beginning 5,
        // 5, 5, 7 becomes 05, then 00 03 (run up to position 3), then 02.
        if (value != previous) {
            packet.push_back(static_cast<std::uint8_t>(value - previous));
            previous = value;
            ++i;
            continue;
        }
        // A byte equal to the one before starts a run over every following equal byte.
        while (i < kSectorBytes && sector[i] == value) {
            ++i;
        }
        packet.push_back(0x00);
        // A run that reaches the end gives 256 % 256 = 0.
        packet.push_back(static_cast<std::uint8_t>(i % kSectorBytes));
    }
    AppendCheckBytes(packet, Crc16Xmodem(sector));
    return packet;
}

bool DecodedPacket::IsCanonical() const {
    return raw == EncodeSectorPacket(sector);
}

DecodedPacket DecodeSectorPacket(const ByteSource& next) {
    DecodedPacket packet;
    auto take = [&](std::uint8_t* pb) {
        if (!next(pb)) {
            return false;
        }
        packet.raw.push_back(*pb);
        return true;
    };

    std::uint8_t previous = 0;
    int i = 0;
    while (i < kSectorBytes) {
        std::uint8_t unit = 0;
        // Leaving early keeps the status at its initial kIncomplete.
        if (!take(&unit)) {
            return packet;
        }
        if (unit != 0) {
            // The sum wraps just as the encoder's difference does: 0x10 after 0xF0 travels as
            // 0x20.
            previous = static_cast<std::uint8_t>(previous + unit);
            packet.sector[i++] = previous;
            continue;
        }
        std::uint8_t endByte = 0;
        if (!take(&endByte)) {
            return packet;
        }
        // The run covers at least one byte; an end at or before it reaches the sector's end.
        const int end = endByte > i ? endByte : kSectorBytes;
        // Here end lies above i and is at most 256, so the loop advances and stays inside the
        // sector.
        std::fill(packet.sector.begin() + i, packet.sector.begin() + end, previous);
        i = end;
    }

    std::uint8_t low = 0;
    std::uint8_t high = 0;
    if (!take(&low) || !take(&high)) {
        return packet;
    }
    const std::uint16_t check = static_cast<std::uint16_t>(high << 8 | low);
    packet.status =
        check == Crc16Xmodem(packet.sector) ? PacketStatus::kGood : PacketStatus::kBadCheck;
    return packet;
}

}  // namespace remote
