#include "tests/serial/pty_pair.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>

#include <unistd.h>

#include <cerrno>

using Clock = std::chrono::steady_clock;

PtyPair::PtyPair() {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty failed: errno " << errno;
        return;
    }
    m_master = CFileDescriptor(master);
    m_slave = CFileDescriptor(slave);
    m_slavePath = name;
    // The master's own side stays raw by default; make it non-blocking for bounded reads.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
}

void PtyPair::SendToPort(const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (sent < bytes.size() && Clock::now() < deadline) {
        const ssize_t n = write(m_master.Get(), bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        } else {
            pollfd writable{m_master.Get(), POLLOUT, 0};
            poll(&writable, 1, 100);
        }
    }
    ASSERT_EQ(sent, bytes.size()) << "the line to the port would not take every byte";
}

void PtyPair::SendToPort(const std::string& text) {
    SendToPort(std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> PtyPair::ReceiveFromPort(std::chrono::milliseconds quiet) {
    std::vector<std::uint8_t> received;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        pollfd readable{m_master.Get(), POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(quiet.count())) <= 0) {
            break;
        }
        std::uint8_t chunk[4096];
        const ssize_t n = read(m_master.Get(), chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        received.insert(received.end(), chunk, chunk + n);
    }
    return received;
}

void PtyPair::Hangup() {
    m_master.Close();
}
