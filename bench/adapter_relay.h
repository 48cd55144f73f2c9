#pragma once
// A USB serial adapter's receive delay, in between a pseudo-terminal the program has opened and
// the emulator: bytes from the emulator are passed on once the adapter's buffer is full or its
// latency timer has run out since the first byte it holds, as an FTDI chip does; bytes from the
// program pass at once. A delay of 0 passes everything at once both ways.

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/posix/file_descriptor.h"
#include "tools/pseudo_terminal.h"

class AdapterRelay {
public:
    // programFd: the master side of the pseudo-terminal the program has opened (not owned).
    AdapterRelay(int programFd, std::chrono::milliseconds latency);
    ~AdapterRelay();
    AdapterRelay(const AdapterRelay&) = delete;
    AdapterRelay& operator=(const AdapterRelay&) = delete;

    // The descriptor the emulator talks on.
    int RemoteFd() const { return m_remote.SlaveFd(); }

private:
    using Clock = std::chrono::steady_clock;
    // The bytes an FTDI chip sends on at once, whatever its latency timer says.
    static constexpr std::size_t kAdapterBufferBytes = 62;

    void Relay();
    // Passes on what the adapter holds once its buffer is full or its timer has run out.
    void PassHeldBytes();

    int m_programFd;
    std::chrono::milliseconds m_latency;
    PseudoTerminal m_remote;
    CFileDescriptor m_stop;
    std::vector<std::uint8_t> m_held;
    Clock::time_point m_firstHeld{};
    std::thread m_thread;
};
