// Winsock's headers in the order they need: winsock2.h first, mstcpip.h after ws2tcpip.h.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <mstcpip.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/peer_address.h"
#include "platform/serial_device.h"
#include "platform/tcp_socket.h"

using std::chrono::milliseconds;

namespace {

// Keepalive: a silent peer is probed after 20 s, then every 3 s; Windows gives up after ten
// probes, so a dead one is noticed within a minute.
constexpr ULONG kKeepIdleMs = 20'000;
constexpr ULONG kKeepIntervalMs = 3'000;
// The system's own limit: a burst of callers waits to be taken or refused, none is dropped.
constexpr int kListenBacklog = SOMAXCONN;

// Winsock is started once, for the life of the program.
bool WinsockStarted() {
    // A local static is initialised once even when several threads arrive together. The outcome is
    // kept, so a failed start is not tried again.
    static const bool bStarted = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return bStarted;
}

// Folds the Winsock codes that callers tell apart into the program's own errors; any other code
// keeps its number as a Windows error.
DeviceError FromNetworkError(int error) {
    switch (error) {
        case WSAECONNREFUSED:
            return kErrorConnectionRefused;
        case WSAETIMEDOUT:
        case WSAEHOSTUNREACH:
        case WSAENETUNREACH:
            return kErrorNoAnswer;
        case WSAEADDRINUSE:
        case WSAEACCES:  // a port held with exclusive use
            return kErrorAddressInUse;
        case WSAEADDRNOTAVAIL:
            return kErrorAddressNotAvailable;
        default:
            return DeviceError::FromWindows(static_cast<std::uint32_t>(error));
    }
}

// Call it straight after the failing call, since a later Winsock call may replace the stored
// error.
DeviceError LastNetworkError() {
    return FromNetworkError(WSAGetLastError());
}

SOCKET Native(std::intptr_t handle) {
    return static_cast<SOCKET>(handle);
}

const sockaddr* Native(const SocketAddress& address) {
    return reinterpret_cast<const sockaddr*>(address.bytes);
}

// The socket is non-blocking so that connect, accept, recv and send return at once and the waiting
// is done in select, where it can be limited. The handle is not inherited, so a child process
// cannot keep the connection or the port open.
SOCKET NewSocket(const SocketAddress& address) {
    const SOCKET s = WSASocketW(Native(address)->sa_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                WSA_FLAG_NO_HANDLE_INHERIT);
    u_long nonBlocking = 1;
    if (s != INVALID_SOCKET && ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

timeval TimeValue(milliseconds limit) {
    // A deadline already passed gives a negative limit, which becomes 0 and makes select a single
    // poll. For example, 2500 ms becomes 2 s and 500000 microseconds.
    const long long ms = std::clamp<long long>(limit.count(), 0, 60'000);
    return timeval{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000) * 1000};
}

// Waits for the socket to become writable (or, connecting, to fail); false when the time ran out.
bool WaitWritable(SOCKET s, milliseconds limit, bool* pbFailed = nullptr) {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    // Windows reports a failed connect in the exception set, not as writable. Without this set a
    // refused connection would look like one that never answered.
    FD_SET(s, &failed);
    timeval time = TimeValue(limit);
    // Zero is the time-out and a negative result an error of select itself; both count as not
    // writable.
    if (select(0, nullptr, &writable, &failed, &time) <= 0) {
        return false;
    }
    if (pbFailed != nullptr) {
        *pbFailed = FD_ISSET(s, &failed) != 0;
    }
    return true;
}

}  // namespace

// Appends to the list without clearing it, so results of several lookups can be gathered. Both
// IPv4 and IPv6 addresses may come back, in the order getaddrinfo gives them.
DeviceError ResolveTcp(const std::string& host, std::uint16_t port, bool bPassive,
                       std::vector<SocketAddress>* pAddresses) {
    if (!WinsockStarted()) {
        return LastNetworkError();
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (bPassive ? AI_PASSIVE : 0);
    addrinfo* first = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &first) != 0) {
        return kErrorHostNotFound;
    }
    for (const addrinfo* each = first; each != nullptr; each = each->ai_next) {
        SocketAddress address;
        // The length is cut to the buffer so the copy cannot run past it. The bytes are copied
        // because freeaddrinfo releases the originals.
        address.length = std::min<std::uint32_t>(static_cast<std::uint32_t>(each->ai_addrlen),
                                                 sizeof address.bytes);
        std::memcpy(address.bytes, each->ai_addr, address.length);
        pAddresses->push_back(address);
    }
    freeaddrinfo(first);
    return DeviceError::Success();
}

DeviceError ClosedNetworkLineError() {
    return DeviceError::FromWindows(ERROR_INVALID_HANDLE);
}

void CTcpSocket::CloseSystemSocket(std::intptr_t handle) {
    closesocket(Native(handle));
}

// The new socket is held in a local object and moved to the caller only once connected, so a
// failure leaves *pSocket as it was.
DeviceError CTcpSocket::Connect(const SocketAddress& address, milliseconds limit,
                                CTcpSocket* pSocket) {
    CTcpSocket connecting(static_cast<std::intptr_t>(NewSocket(address)));
    if (!connecting.IsValid()) {
        return LastNetworkError();
    }
    const SOCKET s = Native(connecting.m_handle);
    // On a non-blocking socket WSAEWOULDBLOCK means that the attempt is under way; its outcome is
    // collected after the wait.
    if (connect(s, Native(address), static_cast<int>(address.length)) != 0 &&
        WSAGetLastError() != WSAEWOULDBLOCK) {
        return LastNetworkError();
    }
    bool bFailed = false;
    if (!WaitWritable(s, limit, &bFailed)) {
        return kErrorNoAnswer;
    }
    int error = 0;
    int length = sizeof error;
    // SO_ERROR holds the reason the attempt failed, or 0. If select marked a failure but no code
    // is found, it is reported as a refusal.
    getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
    if (error != 0 || bFailed) {
        return error != 0 ? FromNetworkError(error) : DeviceError(kErrorConnectionRefused);
    }
    *pSocket = std::move(connecting);
    return DeviceError::Success();
}

DeviceError CTcpSocket::Listen(const SocketAddress& address, CTcpSocket* pSocket) {
    CTcpSocket listening(static_cast<std::intptr_t>(NewSocket(address)));
    if (!listening.IsValid()) {
        return LastNetworkError();
    }
    const SOCKET s = Native(listening.m_handle);
    // Without this, Windows lets another program bind the same port and take the callers.
    const BOOL on = TRUE;
    // Must come before bind, which is where the option takes effect.
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    if (bind(s, Native(address), static_cast<int>(address.length)) != 0 ||
        listen(s, kListenBacklog) != 0) {
        return LastNetworkError();
    }
    *pSocket = std::move(listening);
    return DeviceError::Success();
}

bool CTcpSocket::Accept(CTcpSocket* pCaller, IpAddress* pAddress) const {
    sockaddr_storage peer{};
    int length = sizeof peer;
    // Windows gives an accepted socket the listener's non-blocking mode and its WSAEventSelect
    // registration. WatchCall later replaces that registration with the call's own event.
    CTcpSocket caller(static_cast<std::intptr_t>(
        accept(Native(m_handle), reinterpret_cast<sockaddr*>(&peer), &length)));
    if (!caller.IsValid()) {
        return false;  // none left (or the caller gave up meanwhile)
    }
    *pAddress = PeerAddress<sockaddr_in, sockaddr_in6>(peer, AF_INET6);
    *pCaller = std::move(caller);
    return true;
}

// Results are ignored: a connection that refuses one of these settings still works, with the
// system's defaults.
void CTcpSocket::Tune() const {
    const SOCKET s = Native(m_handle);
    const BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    // The first field turns the probes on. With the times above, a peer that falls silent is given
    // up after about 20 + 10 * 3 = 50 s.
    tcp_keepalive keepalive{1, kKeepIdleMs, kKeepIntervalMs};
    DWORD returned = 0;
    WSAIoctl(s, SIO_KEEPALIVE_VALS, &keepalive, sizeof keepalive, nullptr, 0, &returned, nullptr,
             nullptr);
}

// Ask for at least one byte: recv returns 0 for an empty request, which would read as the end of
// the connection.
CTcpSocket::Received CTcpSocket::Receive(std::uint8_t* pBytes, std::size_t nCount,
                                         std::size_t* pGot) const {
    const int got = recv(Native(m_handle), reinterpret_cast<char*>(pBytes),
                         static_cast<int>(std::min<std::size_t>(nCount, 1 << 30)), 0);
    *pGot = got > 0 ? static_cast<std::size_t>(got) : 0;
    if (got > 0) {
        return Received::kBytes;
    }
    // kEnded covers both an orderly close, where recv returns 0, and any error other than having
    // no data yet.
    return got < 0 && WSAGetLastError() == WSAEWOULDBLOCK ? Received::kNothing : Received::kEnded;
}

// Success does not mean that everything went: when the time runs out, or the connection fails
// after some bytes, *pSent is below nCount. Only a failure before the first byte is an error. The
// deadline is looked at only when the system's send buffer is full.
DeviceError CTcpSocket::Send(const std::uint8_t* pBytes, std::size_t nCount,
                             Clock::time_point deadline, std::size_t* pSent) const {
    const SOCKET s = Native(m_handle);
    std::size_t sentHere = 0;
    std::size_t& sent = pSent != nullptr ? *pSent : sentHere;
    sent = 0;
    while (sent < nCount) {
        const int written =
            send(s, reinterpret_cast<const char*>(pBytes + sent),
                 static_cast<int>(std::min<std::size_t>(nCount - sent, 1 << 30)), 0);
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
            continue;
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK) {
            return sent == 0 ? DeviceError(kErrorGenFailure) : DeviceError::Success();
        }
        // Rounded up, so that 0.4 ms left waits 1 ms; rounded down it would become a mere poll and
        // give up early.
        if (!WaitWritable(s, std::chrono::ceil<milliseconds>(deadline - Clock::now()))) {
            return DeviceError::Success();
        }
    }
    return DeviceError::Success();
}

// Returns on data, on the end of the connection or when the time is up, without saying which; a
// Receive afterwards tells.
void CTcpSocket::WaitReadable(milliseconds limit) const {
    const SOCKET s = Native(m_handle);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval time = TimeValue(limit);
    select(0, &readable, nullptr, nullptr, &time);
}

// A manual-reset event for the wake, and one each that Winsock sets for a caller on the
// listener and for data or the end on the call. Reading a socket's events (WSAEnumNetworkEvents)
// resets its event; Winsock sets it again when more arrives after the next receive.
struct CLineWait::System {
    // Manual reset: once set, it ends each Wait and Pause until SetWake(false) clears it.
    HANDLE wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WSAEVENT callerReady = WSACreateEvent();
    WSAEVENT callReady = WSACreateEvent();
    // Both handles are only borrowed and are not closed here. They are atomic so that one thread
    // may change them while another is in Wait.
    std::atomic<SOCKET> listener{INVALID_SOCKET};
    std::atomic<SOCKET> call{INVALID_SOCKET};

    ~System() {
        // A WSAEVENT is an ordinary event handle on Windows and its invalid value is null, so one
        // test and one close serve all three.
        for (HANDLE event : {wake, callerReady, callReady}) {
            if (event != nullptr) {
                CloseHandle(event);
            }
        }
    }

    // Whether the event is set, taking the socket's events that set it.
    static bool Signalled(HANDLE event, SOCKET s) {
        if (WaitForSingleObject(event, 0) != WAIT_OBJECT_0) {
            return false;
        }
        WSANETWORKEVENTS events{};
        // Reading the record also resets the event. With no socket, or when the read fails, the
        // event is reset by hand; otherwise it would stay set and later waits would return at
        // once.
        if (s == INVALID_SOCKET || WSAEnumNetworkEvents(s, event, &events) != 0) {
            ResetEvent(event);
        }
        return true;
    }
};

CLineWait::CLineWait() : m_system(std::make_unique<System>()) {}

// Defined here because unique_ptr needs the complete System to delete it.
CLineWait::~CLineWait() = default;

// The constructor has no way to return an error, so events that could not be created are reported
// here, before any wait relies on them.
DeviceError CLineWait::Init() {
    if (m_system->wake == nullptr || m_system->callerReady == WSA_INVALID_EVENT ||
        m_system->callReady == WSA_INVALID_EVENT) {
        return DeviceError::FromWindows(GetLastError());
    }
    return WinsockStarted() ? DeviceError::Success() : LastNetworkError();
}

DeviceError CLineWait::WatchListener(const CTcpSocket& listener) {
    m_system->listener = Native(listener.Handle());
    // Callers already waiting at this point set the event too, so none is missed between Listen
    // and this call.
    return WSAEventSelect(m_system->listener, m_system->callerReady, FD_ACCEPT) == 0
               ? DeviceError::Success()
               : LastNetworkError();
}

DeviceError CLineWait::WatchCall(const CTcpSocket& call) {
    m_system->call = Native(call.Handle());
    // FD_READ is signalled again when a receive leaves data behind; FD_CLOSE is recorded only once
    // for a connection.
    return WSAEventSelect(m_system->call, m_system->callReady, FD_READ | FD_CLOSE) == 0
               ? DeviceError::Success()
               : LastNetworkError();
}

void CLineWait::ForgetCall(const CTcpSocket& call) {
    // The order matters: the registration ends first, so that Winsock cannot set the event again
    // after the reset below. The socket must still be open here, as its handle is used.
    WSAEventSelect(Native(call.Handle()), nullptr, 0);
    m_system->call = INVALID_SOCKET;
    ResetEvent(m_system->callReady);
}

DeviceError CLineWait::SetWake(bool bWoken) {
    const BOOL done = bWoken ? SetEvent(m_system->wake) : ResetEvent(m_system->wake);
    return done ? DeviceError::Success() : DeviceError::FromWindows(GetLastError());
}

// A time-out is a success that leaves *pReady untouched, so pass one whose flags are clear.
DeviceError CLineWait::Wait(std::uint32_t dwTimeoutMs, Ready* pReady) {
    const HANDLE events[] = {m_system->wake, m_system->callerReady, m_system->callReady};
    const DWORD woken = WaitForMultipleObjects(3, events, FALSE, dwTimeoutMs);
    if (woken == WAIT_FAILED) {
        return DeviceError::FromWindows(GetLastError());
    }
    if (woken == WAIT_TIMEOUT) {
        return DeviceError::Success();
    }
    // The wait names the first event set; the others may be set too.
    pReady->woken = WaitForSingleObject(m_system->wake, 0) == WAIT_OBJECT_0;
    // Taking the event uses it up: Winsock signals no further caller until Accept has been called,
    // so a reported caller must be followed up.
    pReady->caller = System::Signalled(m_system->callerReady, m_system->listener);
    pReady->call = System::Signalled(m_system->callReady, m_system->call);
    return DeviceError::Success();
}

DeviceError CLineWait::Pause(std::uint32_t dwMicroseconds) {
    // Rounded up to whole milliseconds: 1500 microseconds wait 2 ms, and 0 returns at once.
    // Callers and data do not end the pause, only the wake does.
    WaitForSingleObject(m_system->wake, (dwMicroseconds + 999) / 1000);
    return DeviceError::Success();
}
