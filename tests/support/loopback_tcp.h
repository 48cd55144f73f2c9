#pragma once
// TCP on the loopback interface for tests, on either system: a port nobody listens on, a caller,
// a listener, and bounded reads. Nothing here ever leaves 127.0.0.1, or the addresses of a
// network namespace that a test made for itself.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <utility>
#else
#include "platform/posix/file_descriptor.h"
#endif

namespace loopback {

using Bytes = std::vector<std::uint8_t>;

#ifdef _WIN32
// A Winsock SOCKET.
using Handle = std::uintptr_t;

// Owns one socket and closes it when it goes out of scope.
class Socket {
public:
    Socket() = default;
    explicit Socket(Handle handle) : m_handle(handle) {}
    ~Socket() { Close(); }
    Socket(Socket&& other) noexcept : m_handle(std::exchange(other.m_handle, kNone)) {}
    Socket& operator=(Socket&& other) noexcept {
        std::swap(m_handle, other.m_handle);
        return *this;
    }

    Handle Get() const { return m_handle; }
    bool IsValid() const { return m_handle != kNone; }
    void Close();

private:
    static constexpr Handle kNone = ~Handle{0};
    Handle m_handle = kNone;
};
#else
using Handle = int;
using Socket = CFileDescriptor;
#endif

// A port on 127.0.0.1 that was free a moment ago, outside the range connections take theirs from.
std::uint16_t FreePort();
// A connected socket to to:port from the given address; invalid on failure.
Socket Connect(std::uint16_t port, const char* from = "127.0.0.1", const char* to = "127.0.0.1");
// A socket listening on 127.0.0.1, on *pPort when it is not 0; *pPort receives its port.
Socket Listen(std::uint16_t* pPort);
// Accepts one caller within the limit; invalid when none came.
Socket Accept(Handle listener, std::chrono::milliseconds limit = std::chrono::seconds(10));
void SendAll(Handle fd, const Bytes& bytes);
// Ends what this end sends (the far end reads its end), still reading what comes back.
void StopSending(Handle fd);
// Reads until n bytes have come, the far end closes or the limit passes.
Bytes Receive(Handle fd, std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10));
// Whether the far end closes the connection within the limit (what it sent first is dropped).
bool ClosedByFarEnd(Handle fd, std::chrono::milliseconds limit = std::chrono::seconds(10));

// The unit, that many times over.
Bytes Repeated(const Bytes& unit, std::size_t times);

// Sends the same bytes over and over from a thread of its own, reading nothing, until it goes;
// going, it shuts the socket down, which ends a send that the far end holds up.
class Flood {
public:
    Flood(Handle fd, Bytes bytes);
    ~Flood();
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

private:
    const Handle m_fd;
    const Bytes m_bytes;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

}  // namespace loopback
