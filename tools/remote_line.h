#pragma once
// The remote machine's end of the serial line, as the emulator of the remote client sees it.

#include <chrono>
#include <cstddef>
#include <cstdint>

class RemoteLine {
public:
    virtual ~RemoteLine() = default;
    // Sends the bytes towards the program.
    virtual void Send(const std::uint8_t* p, std::size_t n) = 0;
    // Waits up to the time-out for one byte from the program; false when none came.
    virtual bool Receive(std::uint8_t* pb, std::chrono::milliseconds timeout) = 0;
};
