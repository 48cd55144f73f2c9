/*
 * Gives tests a port, a caller, a listener and timed reads over POSIX sockets. Descriptors made
 * here are returned as owning objects that close themselves, while the plain descriptors passed in
 * stay the caller's. The waiting functions fix a deadline once and hand it to Readable before each
 * accept or recv, so time already spent counts against the limit.
 */
#include "tests/support/loopback_tcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace loopback {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in Address(const char* host, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, host, &address.sin_addr);
    return address;
}

// Waits for the descriptor to be readable until the deadline.
bool Readable(int fd, Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd readable{fd, POLLIN, 0};
    // poll takes a negative timeout as no limit at all, so it is called only while time is left.
    return left.count() > 0 && poll(&readable, 1, static_cast<int>(left.count())) > 0;
}

}  // namespace

std::uint16_t FreePort() {
    std::uint16_t port = 0;
    // The port number outlives the probe, whose descriptor closes on return.
    CFileDescriptor probe = Listen(&port);
    return port;
}

CFileDescriptor Connect(std::uint16_t port, const char* from) {
    CFileDescriptor fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in local = Address(from, 0);
    const sockaddr_in far = Address("127.0.0.1", port);
    // The bind decides which source address the listener sees. An early return closes the
    // descriptor through its destructor.
    if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd.Get(), reinterpret_cast<const sockaddr*>(&far), sizeof far) != 0) {
        return {};
    }
    return fd;
}

CFileDescriptor Listen(std::uint16_t* pPort) {
    CFileDescriptor fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = Address("127.0.0.1", 0);
    socklen_t length = sizeof address;
    // The system picks the port during bind, so it is read back with getsockname before it is
    // reported.
    if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd.Get(), 4) != 0 ||
        getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {};
    }
    *pPort = ntohs(address.sin_port);
    return fd;
}

CFileDescriptor Accept(int listener, std::chrono::milliseconds limit) {
    if (!Readable(listener, Clock::now() + limit)) {
        return {};
    }
    return CFileDescriptor(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

void SendAll(int fd, const Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a send to a closed connection into an error return instead of a
        // SIGPIPE.
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0 && errno != EINTR) {
            return;
        }
        // A partial send moves the start forward by what was taken; an interrupted one moves it by
        // 0 and is repeated.
        sent += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

Bytes Receive(int fd, std::size_t n, std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    Bytes received;
    while (received.size() < n && Readable(fd, deadline)) {
        std::uint8_t chunk[4096];
        // The request is capped at the bytes still missing, so the result never exceeds n: with n
        // = 10, at most 10 are asked for although the chunk holds 4096.
        const ssize_t got = recv(fd, chunk, std::min(sizeof chunk, n - received.size()), 0);
        if (got <= 0) {
            break;
        }
        received.insert(received.end(), chunk, chunk + got);
    }
    return received;
}

bool ClosedByFarEnd(int fd, std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (Readable(fd, deadline)) {
        std::uint8_t chunk[256];
        const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        // 0 is an orderly close and ECONNRESET an abrupt one; both mean the far end has gone.
        // Bytes that came before are discarded.
        if (got == 0 || (got < 0 && errno == ECONNRESET)) {
            return true;
        }
    }
    return false;
}

}  // namespace loopback
