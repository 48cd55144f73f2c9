#pragma once
// The emulator's end of a real serial line, over a file descriptor (typically the master side of
// a pseudo-terminal). Optionally paces the line at a rate in bits per second, ten bits a byte:
// a byte sent reaches the descriptor only once the line would have carried it, and a byte read
// is handed on only once it would have arrived. Used from one thread at a time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "tools/remote_line.h"

class FdRemoteLine : public RemoteLine {
public:
    // Does not take ownership of fd; makes it non-blocking. A rate of 0 means no pacing.
    explicit FdRemoteLine(int fd, int bitsPerSecond = 0);

    // Sends every byte within the write time-out; bytes that cannot go by then are dropped and
    // the line is marked failed.
    void Send(const std::uint8_t* p, std::size_t n) override;
    bool Receive(std::uint8_t* pb, std::chrono::milliseconds timeout) override;

    void SetWriteTimeout(std::chrono::milliseconds timeout) { m_writeTimeout = timeout; }
    // True once a write failed or timed out; LastError says how.
    bool Failed() const { return !m_lastError.empty(); }
    const std::string& LastError() const { return m_lastError; }

private:
    using Clock = std::chrono::steady_clock;

    struct Arrival {
        std::uint8_t byte;
        Clock::time_point at;
    };

    bool WriteNow(const std::uint8_t* p, std::size_t n, Clock::time_point deadline);
    void SendPaced(const std::uint8_t* p, std::size_t n);
    // Reads what the descriptor holds, waiting until the deadline for something.
    bool FillFromFd(Clock::time_point deadline);

    int m_fd;
    Clock::duration m_byteTime{};
    std::chrono::milliseconds m_writeTimeout{5000};
    Clock::time_point m_sendLineFree{};
    Clock::time_point m_receiveLineFree{};
    std::deque<Arrival> m_received;
    std::string m_lastError;
};
