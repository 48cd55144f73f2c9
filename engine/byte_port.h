#pragma once
// The four operations the transfer engine needs of the line it works over. The serial port
// provides them; tests provide an in-memory line.

#include <cstdint>

class BytePort {
public:
    virtual ~BytePort() = default;
    // Takes one received byte into *pb and returns true; returns false at once, leaving *pb
    // untouched, when no byte is waiting. Never waits.
    virtual bool ReadByte(std::uint8_t* pb) = 0;
    // Sends one byte.
    virtual bool WriteByte(std::uint8_t b) = 0;
    // Sends the characters of s without the terminating zero.
    virtual bool WriteText(const char* s) = 0;
    // Returns once every byte written so far has left the port.
    virtual bool Flush() = 0;
};
