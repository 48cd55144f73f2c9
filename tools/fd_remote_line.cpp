#include "tools/fd_remote_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace {

// Milliseconds left until the deadline, rounded up so that a poll never spins on a zero wait.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

// The kernel lets a sleep overrun by up to 50 us by default; on a paced line that overrun would
// be charged to the program at every turn of the conversation. Ask for exact wake-ups on each
// thread that paces.
void WakeOnTime() {
    thread_local const bool kSet = ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    (void)kSet;
}

}  // namespace

FdRemoteLine::FdRemoteLine(int fd, int bitsPerSecond) : m_fd(fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    if (bitsPerSecond > 0) {
        constexpr std::int64_t kBitsPerByte = 10;
        m_byteTime = std::chrono::nanoseconds(kBitsPerByte * 1'000'000'000 / bitsPerSecond);
    }
}

void FdRemoteLine::Send(const std::uint8_t* p, std::size_t n) {
    if (m_byteTime == Clock::duration::zero()) {
        WriteNow(p, n, Clock::now() + m_writeTimeout);
    } else {
        SendPaced(p, n);
    }
}

bool FdRemoteLine::WriteNow(const std::uint8_t* p, std::size_t n, Clock::time_point deadline) {
    while (n > 0) {
        const ssize_t written = ::write(m_fd, p, n);
        if (written > 0) {
            p += written;
            n -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && !WouldBlock(errno)) {
            m_lastError = std::string("write: ") + std::strerror(errno);
            return false;
        }
        if (Clock::now() >= deadline) {
            m_lastError = "write: the line took no bytes within the time-out";
            return false;
        }
        pollfd writable{m_fd, POLLOUT, 0};
        ::poll(&writable, 1, MillisecondsUntil(deadline));
    }
    return true;
}

// Each byte occupies the line for one byte time after the one before it, and reaches the
// descriptor when its time is up. The times are kept on one schedule from the start of the call,
// and bytes whose time passed while sleeping go out together, so late wake-ups do not slow the
// rate down.
void FdRemoteLine::SendPaced(const std::uint8_t* p, std::size_t n) {
    WakeOnTime();
    m_sendLineFree = std::max(m_sendLineFree, Clock::now());  // an idle line starts now
    std::size_t sent = 0;
    while (sent < n) {
        Clock::time_point finish = m_sendLineFree + m_byteTime;
        std::this_thread::sleep_until(finish);
        const Clock::time_point now = Clock::now();
        std::size_t count = 1;
        while (sent + count < n && finish + m_byteTime <= now) {
            finish += m_byteTime;
            ++count;
        }
        if (!WriteNow(p + sent, count, now + m_writeTimeout)) {
            return;
        }
        m_sendLineFree = finish;
        sent += count;
    }
}

bool FdRemoteLine::Receive(std::uint8_t* pb, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    if (m_received.empty() && !FillFromFd(deadline)) {
        return false;
    }
    const Arrival next = m_received.front();
    if (next.at > deadline) {
        // Still on its way down the paced line when the wait ends.
        std::this_thread::sleep_until(deadline);
        return false;
    }
    if (m_byteTime != Clock::duration::zero()) {
        WakeOnTime();
        std::this_thread::sleep_until(next.at);
    }
    m_received.pop_front();
    *pb = next.byte;
    return true;
}

bool FdRemoteLine::FillFromFd(Clock::time_point deadline) {
    constexpr auto kHangUpBackOff = std::chrono::milliseconds(10);
    for (;;) {
        pollfd readable{m_fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, MillisecondsUntil(deadline));
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready > 0 && (readable.revents & POLLIN) != 0) {
            std::uint8_t buffer[4096];
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got > 0) {
                const Clock::time_point readAt = Clock::now();
                for (ssize_t i = 0; i < got; ++i) {
                    m_receiveLineFree = std::max(readAt, m_receiveLineFree) + m_byteTime;
                    m_received.push_back({buffer[i], m_receiveLineFree});
                }
                return true;
            }
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        if (ready > 0) {
            // Woken with nothing to read (a hang-up: nobody holds the far end yet). Look again
            // shortly rather than spin.
            std::this_thread::sleep_for(
                std::min<Clock::duration>(kHangUpBackOff, deadline - Clock::now()));
        }
    }
}
