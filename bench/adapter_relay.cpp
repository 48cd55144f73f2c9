#include "bench/adapter_relay.h"

#include "bench/serial_rig.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Writes every byte, waiting while the descriptor's buffer is full.
void WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n != 0) {
        const ssize_t written = write(fd, p, n);
        if (written > 0) {
            p += written;
            n -= static_cast<std::size_t>(written);
            continue;
        }
        pollfd writable{fd, POLLOUT, 0};
        if (poll(&writable, 1, 1000) <= 0) {
            return;  // the far side stopped taking bytes: what is left is lost, as on a line
        }
    }
}

}  // namespace

AdapterRelay::AdapterRelay(int programFd, std::chrono::milliseconds latency)
    : m_programFd(programFd),
      m_latency(latency),
      m_remote(OpenRawPty()),
      m_stop(eventfd(0, EFD_CLOEXEC)),
      m_thread() {
    // Both sides are written without blocking, so that a slow side never stalls the other.
    for (const int fd : {m_programFd, m_remote.MasterFd()}) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    m_thread = std::thread([this] { Relay(); });
}

AdapterRelay::~AdapterRelay() {
    const std::uint64_t one = 1;
    // Adding one to an eventfd fails only past its maximum count, which one stop never reaches.
    [[maybe_unused]] const ssize_t written = write(m_stop.Get(), &one, sizeof one);
    m_thread.join();
}

void AdapterRelay::Relay() {
    std::uint8_t buffer[4096];
    for (;;) {
        int timeoutMs = -1;
        if (!m_held.empty()) {
            const auto left = m_firstHeld + m_latency - Clock::now();
            timeoutMs = static_cast<int>(std::max<std::int64_t>(
                0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        }
        pollfd fds[] = {
            {m_stop.Get(), POLLIN, 0}, {m_remote.MasterFd(), POLLIN, 0}, {m_programFd, POLLIN, 0}};
        if (poll(fds, 3, timeoutMs) < 0 || (fds[0].revents & POLLIN) != 0) {
            return;
        }
        if ((fds[2].revents & POLLIN) != 0) {
            const ssize_t got = read(m_programFd, buffer, sizeof buffer);
            if (got > 0) {
                WriteAll(m_remote.MasterFd(), buffer, static_cast<std::size_t>(got));
            }
        }
        if ((fds[1].revents & POLLIN) != 0) {
            const std::size_t room = kAdapterBufferBytes - m_held.size();
            const ssize_t got = read(m_remote.MasterFd(), buffer, room);
            if (got > 0) {
                if (m_held.empty()) {
                    m_firstHeld = Clock::now();
                }
                m_held.insert(m_held.end(), buffer, buffer + got);
            }
        }
        PassHeldBytes();
    }
}

void AdapterRelay::PassHeldBytes() {
    if (m_held.empty() ||
        (m_held.size() < kAdapterBufferBytes && Clock::now() < m_firstHeld + m_latency)) {
        return;
    }
    WriteAll(m_programFd, m_held.data(), m_held.size());
    m_held.clear();
}
