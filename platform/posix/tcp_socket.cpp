/*
 * Opens, accepts, reads and writes TCP connections on non-blocking sockets, and lets one thread
 * wait for them and for a wake from elsewhere. ResolveTcp yields the addresses that Connect and
 * Listen take; Accept hands out callers from a listening socket. CLineWait joins a wake eventfd,
 * the listener and the current call in one epoll set: Init comes first, then the Watch calls, then
 * Wait, which tells what is ready and leaves the reading to Receive or Accept. The wake is a state
 * that lasts until SetWake(false) clears it.
 */
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/peer_address.h"
#include "platform/posix/file_descriptor.h"
#include "platform/serial_device.h"
#include "platform/tcp_socket.h"

using std::chrono::milliseconds;

namespace {

// Keepalive: a silent peer is probed after 20 s, every 10 s, and given up after 3 probes.
constexpr int kKeepIdleSeconds = 20;
constexpr int kKeepIntervalSeconds = 10;
constexpr int kKeepProbes = 3;
// Sent data that stays unacknowledged ends the connection after the same time as a silent idle
// peer: 20 s + 3 * 10 s = 50 s.
constexpr unsigned kUnacknowledgedLimitMs = 50'000;
// The system's own limit: a burst of callers waits to be taken or refused, none is dropped.
constexpr int kListenBacklog = SOMAXCONN;

// Folds the system's errors into the named codes. An unreachable host or network counts as no
// answer, the code Connect also gives when its own limit passes; an error without a named code
// keeps its system number.
DeviceError FromNetworkError(int error) {
    switch (error) {
        case ECONNREFUSED:
            return kErrorConnectionRefused;
        case ETIMEDOUT:
        case EHOSTUNREACH:
        case ENETUNREACH:
            return kErrorNoAnswer;
        case EADDRINUSE:
            return kErrorAddressInUse;
        case EADDRNOTAVAIL:
            return kErrorAddressNotAvailable;
        default:
            return DeviceError::FromSystem(error);
    }
}

// Rounds up, so that 0.3 ms left becomes 1 and not 0, which would make poll return at once. A
// deadline already passed gives 0, and one call waits at most 60,000 ms.
int PollMilliseconds(CTcpSocket::Clock::time_point deadline) {
    const auto ms = std::chrono::ceil<milliseconds>(deadline - CTcpSocket::Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, 60'000));
}

const sockaddr* Native(const SocketAddress& address) {
    return reinterpret_cast<const sockaddr*>(address.bytes);
}

// The family comes from the address itself, so IPv4 and IPv6 take the same path. The flags are set
// as the socket is made, which leaves no moment in which a child process could inherit it.
int NewSocket(const SocketAddress& address) {
    return socket(Native(address)->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

}  // namespace

DeviceError ResolveTcp(const std::string& host, std::uint16_t port, bool bPassive,
                       std::vector<SocketAddress>* pAddresses) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver would list the same address once for each type it knows.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (bPassive ? AI_PASSIVE : 0);
    addrinfo* first = nullptr;
    const int result = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &first);
    // EAI_SYSTEM means that errno holds the reason; the resolver's other codes all become host not
    // found.
    if (result != 0) {
        return result == EAI_SYSTEM ? DeviceError::LastSystemError() : kErrorHostNotFound;
    }
    // Copies the addresses in the resolver's order and appends them to what the vector already
    // holds. The list belongs to the resolver and is freed once copied.
    for (const addrinfo* each = first; each != nullptr; each = each->ai_next) {
        SocketAddress address;
        address.length = std::min<std::uint32_t>(each->ai_addrlen, sizeof address.bytes);
        std::memcpy(address.bytes, each->ai_addr, address.length);
        pAddresses->push_back(address);
    }
    freeaddrinfo(first);
    return DeviceError::Success();
}

DeviceError ClosedNetworkLineError() {
    return DeviceError::FromSystem(EBADF);
}

void CTcpSocket::CloseSystemSocket(std::intptr_t handle) {
    close(static_cast<int>(handle));
}

DeviceError CTcpSocket::Connect(const SocketAddress& address, milliseconds limit,
                                CTcpSocket* pSocket) {
    // The socket stays in this local until the connection stands, so a failure leaves *pSocket as
    // it was.
    CTcpSocket connecting(NewSocket(address));
    if (!connecting.IsValid()) {
        return DeviceError::LastSystemError();
    }
    const int fd = static_cast<int>(connecting.m_handle);
    // On a non-blocking socket EINPROGRESS is the normal answer: the handshake goes on while poll
    // waits below.
    if (connect(fd, Native(address), address.length) != 0 && errno != EINPROGRESS) {
        return FromNetworkError(errno);
    }
    pollfd writable{fd, POLLOUT, 0};
    const int ready = poll(&writable, 1, static_cast<int>(limit.count()));
    if (ready <= 0) {
        return ready == 0 ? DeviceError(kErrorNoAnswer) : DeviceError::LastSystemError();
    }
    // Writable means only that the attempt is over, whether it succeeded or failed. SO_ERROR holds
    // the outcome, 0 for a connection.
    int error = 0;
    socklen_t length = sizeof error;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
        return FromNetworkError(error);
    }
    *pSocket = std::move(connecting);
    return DeviceError::Success();
}

DeviceError CTcpSocket::Listen(const SocketAddress& address, CTcpSocket* pSocket) {
    CTcpSocket listening(NewSocket(address));
    if (!listening.IsValid()) {
        return DeviceError::LastSystemError();
    }
    const int fd = static_cast<int>(listening.m_handle);
    // A port left in TIME_WAIT by the last run may be taken again; one that is listened on not.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, Native(address), address.length) != 0 || listen(fd, kListenBacklog) != 0) {
        return FromNetworkError(errno);
    }
    *pSocket = std::move(listening);
    return DeviceError::Success();
}

bool CTcpSocket::Accept(CTcpSocket* pCaller, IpAddress* pAddress) const {
    // Large enough for an IPv4 or an IPv6 peer, as the family is not known before the call.
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // On Linux an accepted socket does not inherit the listener's non-blocking flag, so both flags
    // are asked for again.
    CTcpSocket caller(accept4(static_cast<int>(m_handle), reinterpret_cast<sockaddr*>(&peer),
                              &length, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!caller.IsValid()) {
        return false;  // none left (or the caller gave up meanwhile)
    }
    *pAddress = PeerAddress<sockaddr_in, sockaddr_in6>(peer, AF_INET6);
    *pCaller = std::move(caller);
    return true;
}

// Sets the options of an established connection. The results are not checked, so an option the
// system refuses keeps its default and the connection goes on. TCP_NODELAY sends small writes at
// once instead of gathering them.
void CTcpSocket::Tune() const {
    const int fd = static_cast<int>(m_handle);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleSeconds, sizeof kKeepIdleSeconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalSeconds, sizeof kKeepIntervalSeconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepProbes, sizeof kKeepProbes);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUnacknowledgedLimitMs,
               sizeof kUnacknowledgedLimitMs);
}

CTcpSocket::Received CTcpSocket::Receive(std::uint8_t* pBytes, std::size_t nCount,
                                         std::size_t* pGot) const {
    const int fd = static_cast<int>(m_handle);
    for (;;) {
        const ssize_t got = recv(fd, pBytes, nCount, MSG_DONTWAIT);
        if (got > 0) {
            // A far end that holds back a packet's rest until its first part is acknowledged
            // (Nagle's rule, as a serial server may keep it) would otherwise wait for the
            // delayed acknowledgement, some 40 ms a packet. The system turns this off again by
            // itself, so it is set after each read.
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
            *pGot = static_cast<std::size_t>(got);
            return Received::kBytes;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        *pGot = 0;
        // A result of 0 means the far end has finished sending. Errors other than an empty buffer
        // or a signal end the connection for the caller in the same way.
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Received::kNothing
                                                                    : Received::kEnded;
    }
}

// Hands over what the socket buffer takes and waits for room until the deadline. Running out of
// time is a success with a short count: if 600 of 1000 bytes were taken by then, *pSent is 600. An
// error is returned only when the connection fails before the first byte is taken.
DeviceError CTcpSocket::Send(const std::uint8_t* pBytes, std::size_t nCount,
                             Clock::time_point deadline, std::size_t* pSent) const {
    const int fd = static_cast<int>(m_handle);
    std::size_t sentHere = 0;
    // pSent may be null; the count then goes to the local.
    std::size_t& sent = pSent != nullptr ? *pSent : sentHere;
    sent = 0;
    while (sent < nCount) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error code; otherwise SIGPIPE
        // would by default end the process.
        const ssize_t written = send(fd, pBytes + sent, nCount - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno != EAGAIN) {
            return sent == 0 ? DeviceError(kErrorGenFailure) : DeviceError::Success();
        }
        pollfd writable{fd, POLLOUT, 0};
        if (poll(&writable, 1, PollMilliseconds(deadline)) <= 0) {
            return DeviceError::Success();
        }
    }
    return DeviceError::Success();
}

// Reports nothing back: after a time-out, a signal or real data alike, the next Receive or Accept
// shows what is there.
void CTcpSocket::WaitReadable(milliseconds limit) const {
    pollfd readable{static_cast<int>(m_handle), POLLIN, 0};
    poll(&readable, 1, static_cast<int>(limit.count()));
}

// An eventfd for the wake and an epoll set over it, the listener and the call.
struct CLineWait::System {
    CFileDescriptor wake;
    CFileDescriptor epoll;
    // -1 matches no descriptor, so Wait reports no caller until a listener is watched.
    std::atomic<int> listener{-1};

    // The descriptor is stored with the event, which is how Wait tells the sources apart.
    DeviceError Watch(int fd, std::uint32_t events) const {
        epoll_event watched{};
        watched.events = events;
        watched.data.fd = fd;
        return epoll_ctl(epoll.Get(), EPOLL_CTL_ADD, fd, &watched) == 0
                   ? DeviceError::Success()
                   : DeviceError::LastSystemError();
    }
};

CLineWait::CLineWait() : m_system(std::make_unique<System>()) {}

CLineWait::~CLineWait() = default;

DeviceError CLineWait::Init() {
    m_system->wake = CFileDescriptor(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    m_system->epoll = CFileDescriptor(epoll_create1(EPOLL_CLOEXEC));
    if (!m_system->wake.IsValid() || !m_system->epoll.IsValid()) {
        return DeviceError::LastSystemError();
    }
    // Level-triggered: a wake that is set ends every Wait at once until SetWake(false) takes it
    // back.
    return m_system->Watch(m_system->wake.Get(), EPOLLIN);
}

DeviceError CLineWait::WatchListener(const CTcpSocket& listener) {
    // Stored before the listener is watched, so that its first event is not taken for one of the
    // call. Being level-triggered, it is reported again while callers are still queued.
    m_system->listener = static_cast<int>(listener.Handle());
    return m_system->Watch(m_system->listener, EPOLLIN);
}

// EPOLLRDHUP also ends the wait when the far end stops sending. Bytes left unread do not by
// themselves end the next wait, so read until Receive gives kNothing or kEnded.
DeviceError CLineWait::WatchCall(const CTcpSocket& call) {
    // Edge-triggered: a wait reports what arrived since the last, not what is still unread.
    return m_system->Watch(static_cast<int>(call.Handle()), EPOLLIN | EPOLLRDHUP | EPOLLET);
}

// Must come before the socket is closed, as epoll_ctl needs a descriptor that is still open.
void CLineWait::ForgetCall(const CTcpSocket& call) {
    epoll_ctl(m_system->epoll.Get(), EPOLL_CTL_DEL, static_cast<int>(call.Handle()), nullptr);
}

DeviceError CLineWait::SetWake(bool bWoken) {
    // An eventfd holds a counter: each write adds 1 and a read sets it to zero. Three wakes in a
    // row are therefore taken back by one read.
    std::uint64_t count = 1;
    const int wake = m_system->wake.Get();
    if (!bWoken) {
        // Takes back a wake left set (none: EAGAIN, also fine).
        return read(wake, &count, sizeof count) >= 0 || errno == EAGAIN
                   ? DeviceError::Success()
                   : DeviceError::LastSystemError();
    }
    return write(wake, &count, sizeof count) == sizeof count ? DeviceError::Success()
                                                             : DeviceError::LastSystemError();
}

// Sets flags in *pReady but clears none, so pass a fresh one. A time-out or a signal returns
// success with no flag set.
DeviceError CLineWait::Wait(std::uint32_t dwTimeoutMs, Ready* pReady) {
    // One place for each source: the wake, the listener and the call.
    epoll_event ready[3];
    const int timeoutMs = dwTimeoutMs == kWaitForever ? -1 : static_cast<int>(dwTimeoutMs);
    const int count = epoll_wait(m_system->epoll.Get(), ready, 3, timeoutMs);
    if (count < 0) {
        return errno == EINTR ? DeviceError::Success() : DeviceError::LastSystemError();
    }
    for (int i = 0; i < count; ++i) {
        const int fd = ready[i].data.fd;
        if (fd == m_system->wake.Get()) {
            pReady->woken = true;
        } else if (fd == m_system->listener) {
            pReady->caller = true;
        } else {
            // Hang-ups and socket errors arrive here too, since epoll reports them unasked; the
            // next Receive tells which it was.
            pReady->call = true;
        }
    }
    return DeviceError::Success();
}

// Polls the wake alone, so arriving bytes do not cut the pause short. The wake is not read and
// stays set for the next Wait.
DeviceError CLineWait::Pause(std::uint32_t dwMicroseconds) {
    pollfd woken{m_system->wake.Get(), POLLIN, 0};
    // Splits the time into seconds and nanoseconds: 1,500,000 microseconds become 1 s and
    // 500,000,000 ns.
    const timespec duration{static_cast<time_t>(dwMicroseconds / 1'000'000),
                            static_cast<long>(dwMicroseconds % 1'000'000) * 1000};
    if (ppoll(&woken, 1, &duration, nullptr) < 0 && errno != EINTR) {
        return DeviceError::LastSystemError();
    }
    return DeviceError::Success();
}
