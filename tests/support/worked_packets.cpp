/*
 * Builds the table of sectors and their expected packets; small helpers make the 256-byte sectors,
 * and the packets are written out by hand so that they depend on no codec.
 */
#include "tests/support/worked_packets.h"

#include <algorithm>
#include <initializer_list>

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kSectorBytes = 256;

// A sector that starts with `head` and is filled up with `fill`.
Bytes Starting(std::initializer_list<std::uint8_t> head, std::uint8_t fill) {
    // `head` must not be longer than a sector, as the copy does not grow the vector. An empty
    // `head` leaves a sector of one value.
    Bytes sector(kSectorBytes, fill);
    std::copy(head.begin(), head.end(), sector.begin());
    return sector;
}

// A sector filled with `fill` whose last byte is `last`.
Bytes Ending(std::uint8_t fill, std::uint8_t last) {
    Bytes sector(kSectorBytes, fill);
    sector.back() = last;
    return sector;
}

// The index stops at 255, so the cast loses nothing, and no two neighbouring bytes are equal.
Bytes Ascending() {
    Bytes sector(kSectorBytes);
    for (std::size_t i = 0; i < kSectorBytes; ++i) {
        sector[i] = static_cast<std::uint8_t>(i);
    }
    return sector;
}

// The length is 2 + 255 + 2 = 259 bytes, three more than the sector it stands for.
Bytes AscendingPacket() {
    Bytes packet{0x00, 0x01};
    packet.insert(packet.end(), 255, 0x01);
    packet.insert(packet.end(), {0x55, 0x7E});
    return packet;
}

}  // namespace

const std::vector<WorkedPacket>& WorkedPackets() {
    // Built on the first call and kept until the program ends, so the reference stays valid. Add
    // new examples at the end, or the positions that tests index will shift.
    static const std::vector<WorkedPacket> examples = {
        {"256 x 00", Starting({}, 0x00), {0x00, 0x00, 0x00, 0x00}},
        {"256 x FF", Starting({}, 0xFF), {0xFF, 0x00, 0x00, 0xC7, 0x1A}},
        {"256 x 01", Starting({}, 0x01), {0x01, 0x00, 0x00, 0x34, 0xD0}},
        {"41 42 42 42 43, then 00",
         Starting({0x41, 0x42, 0x42, 0x42, 0x43}, 0x00),
         {0x41, 0x01, 0x00, 0x04, 0x01, 0xBD, 0x00, 0x00, 0xF6, 0xFD}},
        {"00 00 01, then 00",
         Starting({0x00, 0x00, 0x01}, 0x00),
         {0x00, 0x02, 0x01, 0xFF, 0x00, 0x00, 0xF7, 0x55}},
        {"255 x 00, then 7F", Ending(0x00, 0x7F), {0x00, 0xFF, 0x7F, 0x78, 0x8F}},
        {"255 x E5, then 00", Ending(0xE5, 0x00), {0xE5, 0x00, 0xFF, 0x1B, 0x8E, 0x34}},
        {"255 x 05, then 06", Ending(0x05, 0x06), {0x05, 0x00, 0xFF, 0x01, 0xE4, 0x90}},
        {"05, then 255 x 06", Starting({0x05}, 0x06), {0x05, 0x01, 0x00, 0x00, 0x2C, 0x73}},
        {"ascending", Ascending(), AscendingPacket()},
    };
    return examples;
}
