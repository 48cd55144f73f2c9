#pragma once
// TCP on the loopback interface for tests: a port nobody listens on, a caller, a listener, and
// bounded reads. Nothing here ever leaves 127.0.0.1.

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/file_descriptor.h"

namespace loopback {

using Bytes = std::vector<std::uint8_t>;

// A port on 127.0.0.1 that was free a moment ago.
std::uint16_t FreePort();
// A connected socket to 127.0.0.1:port from the given loopback address; invalid on failure.
CFileDescriptor Connect(std::uint16_t port, const char* from = "127.0.0.1");
// A socket listening on 127.0.0.1; *pPort receives its port.
CFileDescriptor Listen(std::uint16_t* pPort);
// Accepts one caller within the limit; invalid when none came.
CFileDescriptor Accept(int listener, std::chrono::milliseconds limit = std::chrono::seconds(10));
void SendAll(int fd, const Bytes& bytes);
// Reads until n bytes have come, the far end closes or the limit passes.
Bytes Receive(int fd, std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10));
// Whether the far end closes the connection within the limit (what it sent first is dropped).
bool ClosedByFarEnd(int fd, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace loopback
