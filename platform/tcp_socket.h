#pragma once
// The few TCP calls a network line needs from the system, each system in a file of its own:
// resolving, connecting with a time limit, listening, taking a caller, sending and receiving
// without blocking the line, and the wait of the line's reader. Everything above them (the
// telnet layer, who may call, what the port sees) is shared by the systems.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ip_address.h"
#include "platform/serial_device_error.h"

// One address of the system's own form (a sockaddr), as the resolver gave it.
struct SocketAddress {
    alignas(8) std::uint8_t bytes[128]{};
    std::uint32_t length = 0;
};

// The addresses the host and port name, for connecting or (bPassive) for listening.
DeviceError ResolveTcp(const std::string& host, std::uint16_t port, bool bPassive,
                       std::vector<SocketAddress>* pAddresses);

// What every operation of a network line answers once the line is closed.
DeviceError ClosedNetworkLineError();

// One TCP socket, non-blocking, closed when it goes.
class CTcpSocket {
public:
    using Clock = std::chrono::steady_clock;
    enum class Received { kBytes, kNothing, kEnded };

    CTcpSocket() = default;
    ~CTcpSocket() { Close(); }
    CTcpSocket(CTcpSocket&& other) noexcept : m_handle(std::exchange(other.m_handle, kInvalid)) {}
    CTcpSocket& operator=(CTcpSocket&& other) noexcept {
        if (this != &other) {
            Close();
            m_handle = std::exchange(other.m_handle, kInvalid);
        }
        return *this;
    }
    CTcpSocket(const CTcpSocket&) = delete;
    CTcpSocket& operator=(const CTcpSocket&) = delete;

    // Connects within the time limit.
    static DeviceError Connect(const SocketAddress& address, std::chrono::milliseconds limit,
                               CTcpSocket* pSocket);
    // Listens on the address, alone: a port another program listens on is refused.
    static DeviceError Listen(const SocketAddress& address, CTcpSocket* pSocket);

    bool IsValid() const { return m_handle != kInvalid; }
    // The system's handle, for the line's wait.
    std::intptr_t Handle() const { return m_handle; }

    // Takes one caller waiting on a listening socket; false when none waits.
    bool Accept(CTcpSocket* pCaller, IpAddress* pAddress) const;
    // Small writes leave at once (no Nagle), and a peer that vanished is noticed within a
    // minute (keepalive).
    void Tune() const;
    // Takes what has arrived, without waiting.
    Received Receive(std::uint8_t* pBytes, std::size_t nCount, std::size_t* pGot) const;
    // Sends every byte by the deadline; what has not gone by then is dropped. Fails only when
    // the connection refuses the first byte. *pSent, when asked for, is the count that went.
    DeviceError Send(const std::uint8_t* pBytes, std::size_t nCount, Clock::time_point deadline,
                     std::size_t* pSent = nullptr) const;
    // Waits up to the limit for something to receive (or the end).
    void WaitReadable(std::chrono::milliseconds limit) const;

private:
    static constexpr std::intptr_t kInvalid = -1;
    explicit CTcpSocket(std::intptr_t handle) : m_handle(handle) {}
    void Close() {
        if (IsValid()) {
            CloseSystemSocket(std::exchange(m_handle, kInvalid));
        }
    }
    static void CloseSystemSocket(std::intptr_t handle);

    std::intptr_t m_handle = kInvalid;
};

// The reader's wait on a network line: for a caller on the listening socket, for data (or the
// end) on the call, or for the wake, which is set when the event mask is cleared and stays set
// until it is armed again.
class CLineWait {
public:
    struct Ready {
        bool woken = false;
        bool caller = false;
        bool call = false;
    };

    CLineWait();
    ~CLineWait();
    CLineWait(const CLineWait&) = delete;
    CLineWait& operator=(const CLineWait&) = delete;

    DeviceError Init();
    DeviceError WatchListener(const CTcpSocket& listener);
    // Watches the call: data that arrives after this, and its end.
    DeviceError WatchCall(const CTcpSocket& call);
    void ForgetCall(const CTcpSocket& call);
    DeviceError SetWake(bool bWoken);
    // kWaitForever (0xFFFFFFFF) waits without a limit.
    DeviceError Wait(std::uint32_t dwTimeoutMs, Ready* pReady);
    // Sleeps, ending early only for the wake.
    DeviceError Pause(std::uint32_t dwMicroseconds);

private:
    struct System;
    std::unique_ptr<System> m_system;
};
