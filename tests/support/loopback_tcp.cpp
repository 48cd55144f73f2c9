/*
 * Gives tests plain blocking IPv4 sockets with bounded waits, from one body of code over two sets
 * of small system wrappers. A test usually takes a port from FreePort or Listen, joins the two
 * ends with Connect and Accept, then moves bytes with SendAll and Receive. Accept, Receive and
 * ClosedByFarEnd wait through Readable before they touch the socket, so a silent far end costs
 * them the limit and not a hang. SendAll has no such limit, and Flood builds on that to keep a
 * connection full until it is destroyed.
 */
#include "tests/support/loopback_tcp.h"

#ifdef _WIN32
#include <winsock2.h>

#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#endif

#include <algorithm>
#include <random>
#include <utility>

namespace loopback {

namespace {

using Clock = std::chrono::steady_clock;

// What differs between the systems' socket calls, each in a line or two.
#ifdef _WIN32
using Length = int;
constexpr int kNoSignal = 0;

Socket NewSocket() {
    // Winsock must be started before the first socket call; the static runs this once, even with
    // several threads arriving together, and keeps the result for later calls.
    static const bool bStarted = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return bStarted ? Socket(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) : Socket();
}

Socket AcceptOne(Handle listener) {
    return Socket(accept(listener, nullptr, nullptr));
}

bool Interrupted() {
    return false;
}

bool ResetByFarEnd() {
    return WSAGetLastError() == WSAECONNRESET;
}

void ShutDown(Handle s) {
    shutdown(s, SD_BOTH);
}

void ShutDownSending(Handle s) {
    shutdown(s, SD_SEND);
}

bool WaitReadable(Handle s, long long milliseconds) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    // Splits the wait into whole seconds and microseconds: 2500 ms becomes 2 s and 500000 us.
    timeval time{static_cast<long>(milliseconds / 1000),
                 static_cast<long>(milliseconds % 1000) * 1000};
    return select(0, &readable, nullptr, nullptr, &time) > 0;
}
#else
using Length = socklen_t;
// Without this flag, sending on a connection that has gone raises SIGPIPE, which by default ends
// the whole test process.
constexpr int kNoSignal = MSG_NOSIGNAL;

Socket NewSocket() {
    // Close-on-exec keeps programs started by a test from inheriting the socket and holding the
    // connection open after this end closes it.
    return Socket(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

Socket AcceptOne(Handle listener) {
    return Socket(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

bool Interrupted() {
    return errno == EINTR;
}

bool ResetByFarEnd() {
    return errno == ECONNRESET;
}

void ShutDown(Handle fd) {
    shutdown(fd, SHUT_RDWR);
}

void ShutDownSending(Handle fd) {
    shutdown(fd, SHUT_WR);
}

bool WaitReadable(Handle fd, long long milliseconds) {
    pollfd readable{fd, POLLIN, 0};
    return poll(&readable, 1, static_cast<int>(milliseconds)) > 0;
}
#endif

sockaddr_in Address(const char* host, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, host, &address.sin_addr);
    return address;
}

// Waits for the socket to be readable until the deadline.
bool Readable(Handle s, Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The check also keeps a negative time from poll, which would take it as a wait without end. A
    // remainder under 1 ms is cut to 0 and counts as passed.
    return left > 0 && WaitReadable(s, left);
}

}  // namespace

#ifdef _WIN32
void Socket::Close() {
    if (IsValid()) {
        closesocket(std::exchange(m_handle, kNone));
    }
}
#endif

// Below the range the systems take connections' own ports from (32768 up on Linux, 49152 up on
// Windows), so that no test's connection takes the port before the server it is for binds it; from
// a random start, so that tests run side by side seldom pick the same one.
std::uint16_t FreePort() {
    constexpr unsigned kFirst = 20000;
    constexpr unsigned kCount = 12000;
    const unsigned start = std::random_device{}() % kCount;
    for (unsigned i = 0; i < kCount; ++i) {
        // Wraps within 20000 to 31999: from start 11999, the second try is 20000.
        auto port = static_cast<std::uint16_t>(kFirst + (start + i) % kCount);
        // The listening socket is a temporary, closed once the condition is evaluated, so the port
        // is free again on return.
        if (Listen(&port).IsValid()) {
            return port;
        }
    }
    return 0;
}

Socket Connect(std::uint16_t port, const char* from, const char* to) {
    Socket s = NewSocket();
    // Port 0 lets the system pick the caller's port; only the source address is fixed.
    const sockaddr_in local = Address(from, 0);
    const sockaddr_in remote = Address(to, port);
    if (bind(s.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        connect(s.Get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
        return {};
    }
    return s;
}

Socket Listen(std::uint16_t* pPort) {
    Socket s = NewSocket();
    sockaddr_in address = Address("127.0.0.1", *pPort);
    Length length = sizeof address;
    // Reading the address back after bind turns a requested port 0 into the port really given. The
    // backlog lets Connect finish before Accept is called, so one thread can do both.
    if (bind(s.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(s.Get(), 4) != 0 ||
        getsockname(s.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {};
    }
    *pPort = ntohs(address.sin_port);
    return s;
}

Socket Accept(Handle listener, std::chrono::milliseconds limit) {
    if (!Readable(listener, Clock::now() + limit)) {
        return {};
    }
    return AcceptOne(listener);
}

void SendAll(Handle s, const Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto n = send(s, reinterpret_cast<const char*>(bytes.data() + sent),
                            static_cast<int>(bytes.size() - sent), kNoSignal);
        // An interrupted send is tried again from the same offset; another failure drops the rest
        // without telling the caller.
        if (n <= 0 && !Interrupted()) {
            return;
        }
        sent += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

Bytes Receive(Handle s, std::size_t n, std::chrono::milliseconds limit) {
    // One deadline covers the whole read, so bytes that trickle in don't extend it.
    const Clock::time_point deadline = Clock::now() + limit;
    Bytes received;
    while (received.size() < n && Readable(s, deadline)) {
        char chunk[4096];
        const auto got =
            recv(s, chunk, static_cast<int>(std::min(sizeof chunk, n - received.size())), 0);
        if (got <= 0) {
            break;
        }
        received.insert(received.end(), chunk, chunk + got);
    }
    return received;
}

void StopSending(Handle s) {
    ShutDownSending(s);
}

bool ClosedByFarEnd(Handle s, std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (Readable(s, deadline)) {
        char chunk[256];
        const auto got = recv(s, chunk, sizeof chunk, 0);
        // A reset counts as closing too, since a far end that closes with unread data may send one
        // instead of an orderly end.
        if (got == 0 || (got < 0 && ResetByFarEnd())) {
            return true;
        }
    }
    return false;
}

Bytes Repeated(const Bytes& unit, std::size_t times) {
    Bytes bytes;
    for (std::size_t i = 0; i < times; ++i) {
        bytes.insert(bytes.end(), unit.begin(), unit.end());
    }
    return bytes;
}

Flood::Flood(Handle fd, Bytes bytes)
    : m_fd(fd), m_bytes(std::move(bytes)), m_thread([this] {
          // The flag is seen only between whole sends; the thread can start here because m_thread
          // is declared last, after the members it uses.
          while (!m_bStop) {
              SendAll(m_fd, m_bytes);
          }
      }) {}

Flood::~Flood() {
    // The flag goes first, so the loop ends once the shutdown makes a blocked send fail; joining
    // without the shutdown could wait forever. The handle is not closed here: its owner must keep
    // it open until this returns.
    m_bStop = true;
    ShutDown(m_fd);
    m_thread.join();
}

}  // namespace loopback
