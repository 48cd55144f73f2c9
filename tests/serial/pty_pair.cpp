/*
 * Gives serial tests the far end of a real terminal line. Construction opens the terminal or
 * throws, then makes the master non-blocking, which the send and receive loops rely on to keep
 * their time limits. Both loops use only the master, and closing it in Hangup ends their use.
 */
#include "tests/serial/pty_pair.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <stdexcept>

using Clock = std::chrono::steady_clock;

namespace {

PseudoTerminal OpenOrThrow() {
    std::string error;
    std::optional<PseudoTerminal> terminal =
        PseudoTerminal::Open(&error, PseudoTerminal::Settings::kKernelDefault);
    if (!terminal) {
        throw std::runtime_error("no pseudo-terminal: " + error);
    }
    // The move is needed because *terminal is an lvalue, which a plain return would copy.
    return std::move(*terminal);
}

}  // namespace

PtyPair::PtyPair() : m_terminal(OpenOrThrow()) {
    // Non-blocking on this side, for bounded reads and writes.
    fcntl(MasterFd(), F_SETFL, fcntl(MasterFd(), F_GETFL) | O_NONBLOCK);
}

void PtyPair::SendToPort(const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (sent < bytes.size() && Clock::now() < deadline) {
        const ssize_t n = write(MasterFd(), bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        } else {
            pollfd writable{MasterFd(), POLLOUT, 0};
            // A full line is waited on in slices of at most 100 ms, so the loop gets back to its
            // deadline check.
            poll(&writable, 1, 100);
        }
    }
    // ASSERT_EQ returns only from this function, so the calling test runs on after a failure.
    ASSERT_EQ(sent, bytes.size()) << "the line to the port would not take every byte";
}

void PtyPair::SendToPort(const std::string& text) {
    SendToPort(std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> PtyPair::ReceiveFromPort(std::chrono::milliseconds quiet) {
    std::vector<std::uint8_t> received;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        pollfd readable{MasterFd(), POLLIN, 0};
        // Each chunk restarts the quiet wait, so steady traffic is cut off only by the deadline.
        if (poll(&readable, 1, static_cast<int>(quiet.count())) <= 0) {
            break;
        }
        std::uint8_t chunk[4096];
        const ssize_t n = read(MasterFd(), chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        received.insert(received.end(), chunk, chunk + n);
    }
    return received;
}

void PtyPair::Hangup() {
    m_terminal.CloseMaster();
}
