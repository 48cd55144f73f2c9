#pragma once
// The worked examples of sector packets: a 256-byte sector and the packet it travels as, byte
// for byte. The engine's codec and the emulator's, written apart, are both held to them.

#include <cstdint>
#include <ostream>
#include <vector>

struct WorkedPacket {
    const char* what;
    std::vector<std::uint8_t> sector;  // 256 bytes
    std::vector<std::uint8_t> packet;
    friend void PrintTo(const WorkedPacket& c, std::ostream* os) { *os << c.what; }
};

// Ten examples; [1] is 256 x FF and [3] a run between other bytes, which several tests reuse.
const std::vector<WorkedPacket>& WorkedPackets();
