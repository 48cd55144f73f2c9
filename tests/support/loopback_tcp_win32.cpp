/*
 * Gives tests a port, a caller, a listener and timed reads over Winsock. Each socket made by
 * NewSocket starts the library first if need be, and is owned by a Socket that closes it. Readable
 * measures the time left to a fixed deadline, and the accept and read functions consult it before
 * any call that could block.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "tests/support/loopback_tcp.h"

namespace loopback {

namespace {

using Clock = std::chrono::steady_clock;

// A function-local static is initialised once, even with several threads, so WSAStartup runs a
// single time however many sockets are made.
void StartWinsock() {
    static const bool bStarted = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    // The result is not acted on: without a started library, socket fails and its INVALID_SOCKET
    // equals kNone, which makes the Socket invalid.
    static_cast<void>(bStarted);
}

sockaddr_in Address(const char* host, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, host, &address.sin_addr);
    return address;
}

Socket NewSocket() {
    StartWinsock();
    return Socket(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
}

// Waits for the socket to be readable until the deadline.
bool Readable(Handle s, Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A deadline already passed would give select a negative time, so it returns before that.
    if (left <= 0) {
        return false;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    // 1500 ms left becomes 1 s and 500000 us.
    timeval time{static_cast<long>(left / 1000), static_cast<long>(left % 1000) * 1000};
    return select(0, &readable, nullptr, nullptr, &time) > 0;
}

}  // namespace

void Socket::Close() {
    if (IsValid()) {
        // The member is set to kNone before closesocket runs, so the handle cannot be closed twice
        // through the same object.
        closesocket(std::exchange(m_handle, kNone));
    }
}

std::uint16_t FreePort() {
    std::uint16_t port = 0;
    // Listening for a moment is how a free port is found; the probe gives it up again on return.
    Socket probe = Listen(&port);
    return port;
}

Socket Connect(std::uint16_t port, const char* from) {
    Socket s = NewSocket();
    const sockaddr_in local = Address(from, 0);
    const sockaddr_in remote = Address("127.0.0.1", port);
    if (bind(s.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        connect(s.Get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
        return {};
    }
    return s;
}

Socket Listen(std::uint16_t* pPort) {
    Socket s = NewSocket();
    sockaddr_in address = Address("127.0.0.1", 0);
    int length = sizeof address;
    // getsockname must follow the bind, which is when port 0 is replaced by a real one. *pPort is
    // written only after all three calls succeed.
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
    return Socket(accept(listener, nullptr, nullptr));
}

// Goes on after a partial send from the first byte not taken, and gives up at the first failure.
// The caller is not told, so a test learns of it from what the far end received.
void SendAll(Handle s, const Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = send(s, reinterpret_cast<const char*>(bytes.data() + sent),
                           static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

Bytes Receive(Handle s, std::size_t n, std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    Bytes received;
    while (received.size() < n && Readable(s, deadline)) {
        char chunk[4096];
        const int got =
            recv(s, chunk, static_cast<int>(std::min(sizeof chunk, n - received.size())), 0);
        // 0 is the far end's close and a negative value an error; both keep the bytes gathered so
        // far.
        if (got <= 0) {
            break;
        }
        received.insert(received.end(), chunk, chunk + got);
    }
    return received;
}

bool ClosedByFarEnd(Handle s, std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (Readable(s, deadline)) {
        char chunk[256];
        const int got = recv(s, chunk, sizeof chunk, 0);
        // A reset ends the connection as surely as an orderly close, so it gives true too. Other
        // data is read only to reach the close behind it.
        if (got == 0 || (got < 0 && WSAGetLastError() == WSAECONNRESET)) {
            return true;
        }
    }
    return false;
}

}  // namespace loopback
