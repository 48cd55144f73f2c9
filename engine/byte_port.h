#pragma once
// What the transfer engine needs of the line it works over. The serial port provides it; tests
// provide an in-memory line.

#include <cstdint>
#include <stop_token>

class BytePort {
public:
    virtual ~BytePort() = default;
    // Takes one received byte into *pb and returns true; returns false at once, leaving *pb
    // untouched, when no byte is waiting. Never waits.
    virtual bool ReadByte(std::uint8_t* pb) = 0;
    // Sleeps until a received byte is waiting or a stop is requested on `stop`; returns at once
    // when either already holds. A byte that arrives while the caller is about to sleep still
    // ends the wait. It may also return early for no reason: callers look again and loop.
    virtual void WaitForInput(std::stop_token stop) = 0;
    // Sends the bytes, in one piece where the line allows.
    virtual bool Write(const std::uint8_t* pBytes, std::uint32_t nCount) = 0;
    // Returns once every byte written so far has left the port.
    virtual bool Flush() = 0;
};
