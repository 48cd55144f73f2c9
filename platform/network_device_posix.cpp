/*
 * Runs a TCP connection, or one accepted caller at a time, behind the serial device interface.
 * OpenPath parses the name and builds an OpenLine, which resolves the host and then connects or
 * listens. The reader's cycle is WaitEvent, which sleeps on an epoll set and accepts callers, then
 * BytesWaiting, which pulls and decodes what the socket holds, then Read, which copies from the
 * decoded data. An ended call is noticed by BytesWaiting and let go of by the next WaitEvent. The
 * line and the call are held by shared pointers, so an operation under way keeps what it uses
 * alive.
 */
#include "platform/network_device_posix.h"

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
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "platform/file_descriptor.h"
#include "platform/network_device.h"
#include "platform/network_line_name.h"
#include "platform/telnet_codec.h"

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Applies to each address separately: a host with three silent addresses can take 15 s to fail.
constexpr milliseconds kConnectTimeout{5000};
constexpr milliseconds kTelnetAnswerTimeout{5000};
// How long a wait for a telnet answer sleeps before it looks at what the reader decoded.
constexpr int kAnswerSliceMs = 50;
// The limit on decoded data is tested before each receive, so a raw line can hold up to 65535 +
// 4096 = 69631 unread bytes.
constexpr std::size_t kReceiveChunk = 4096;
// Received data kept decoded before the socket is left alone until the port takes some.
constexpr std::size_t kMaxDecoded = 65536;
// Keepalive: a silent peer is probed after 20 s, every 10 s, and given up after 3 probes.
constexpr int kKeepIdleSeconds = 20;
constexpr int kKeepIntervalSeconds = 10;
constexpr int kKeepProbes = 3;
// Equals the keepalive total of 20 + 3 * 10 = 50 s, so an idle connection and one with
// unacknowledged data are given up after the same time.
constexpr unsigned kUnacknowledgedLimitMs = 50'000;
constexpr int kListenBacklog = 4;

// Gives the common connection failures errors of their own, with a timeout and an unreachable host
// both reading as no answer. Other codes pass through as system errors.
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

int PollMilliseconds(Clock::time_point deadline) {
    // Rounding up keeps a remainder of 0.4 ms from becoming 0, which would make the caller's loop
    // spin. The lower clamp matters as well: poll takes a negative timeout as no limit, so a
    // deadline already passed must give 0.
    const auto ms = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, 60'000));
}

// Small writes leave at once, and a peer that vanished is noticed within a minute.
void TuneConnection(int fd) {
    const int on = 1;
    // The results of these calls are not checked: a connection without one of the options still
    // carries data.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleSeconds, sizeof kKeepIdleSeconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalSeconds, sizeof kKeepIntervalSeconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepProbes, sizeof kKeepProbes);
    // Keepalive probes a connection that is idle. While sent data waits for its acknowledgement
    // the system retransmits instead, and this option limits how long that may go on.
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUnacknowledgedLimitMs,
               sizeof kUnacknowledgedLimitMs);
}

// Owns the list that getaddrinfo allocates. It is handed around by reference or pointer, because a
// copy would free the same list a second time.
struct AddressList {
    addrinfo* first = nullptr;
    ~AddressList() {
        if (first != nullptr) {
            freeaddrinfo(first);
        }
    }
};

DeviceError Resolve(const NetworkLineName& name, bool bPassive, AddressList* pList) {
    addrinfo hints{};
    // AF_UNSPEC asks for IPv4 and IPv6 addresses alike, and naming the socket type keeps each
    // address from coming back once per type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (bPassive ? AI_PASSIVE : 0);
    const std::string port = std::to_string(name.port);
    const int result = getaddrinfo(name.host.c_str(), port.c_str(), &hints, &pList->first);
    if (result == 0) {
        return DeviceError::Success();
    }
    // EAI_SYSTEM means that the reason is in errno; the other results are getaddrinfo's own codes
    // and are reported as a host that was not found.
    return result == EAI_SYSTEM ? DeviceError::LastSystemError() : kErrorHostNotFound;
}

// One address tried with a time limit; the connected socket or the reason it failed.
DeviceError ConnectOne(const addrinfo& address, CFileDescriptor* pSocket) {
    // The socket is non-blocking so that connect returns at once and the poll below can limit the
    // wait. SOCK_CLOEXEC keeps it out of programs this process starts.
    CFileDescriptor fd(
        socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.IsValid()) {
        return DeviceError::LastSystemError();
    }
    // EINPROGRESS is the normal answer of a non-blocking connect and means that the outcome is
    // still to come.
    if (connect(fd.Get(), address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS) {
        return FromNetworkError(errno);
    }
    pollfd writable{fd.Get(), POLLOUT, 0};
    const int ready = poll(&writable, 1, static_cast<int>(kConnectTimeout.count()));
    if (ready <= 0) {
        return ready == 0 ? DeviceError(kErrorNoAnswer) : DeviceError::LastSystemError();
    }
    // A socket turns writable when the attempt is over, whether it succeeded or failed. SO_ERROR
    // tells which, so the caller gets the socket after a real connection and not before.
    int error = 0;
    socklen_t length = sizeof error;
    getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
        return FromNetworkError(error);
    }
    *pSocket = std::move(fd);
    return DeviceError::Success();
}

// Must give a non-blocking socket: AcceptCallers accepts until nothing is left, and a blocking
// accept would hold the reader there.
DeviceError ListenOne(const addrinfo& address, CFileDescriptor* pSocket) {
    CFileDescriptor fd(
        socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.IsValid()) {
        return DeviceError::LastSystemError();
    }
    const int on = 1;
    // Without this, reopening a line soon after it closed could fail with EADDRINUSE while old
    // connections on the port are still in TIME_WAIT.
    setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd.Get(), address.ai_addr, address.ai_addrlen) != 0 ||
        listen(fd.Get(), kListenBacklog) != 0) {
        return FromNetworkError(errno);
    }
    *pSocket = std::move(fd);
    return DeviceError::Success();
}

// Tries each resolved address in turn; the first that works, else the first one's failure.
DeviceError ForEachAddress(const AddressList& list, CFileDescriptor* pSocket,
                           DeviceError (*attempt)(const addrinfo&, CFileDescriptor*)) {
    std::optional<DeviceError> firstError;
    for (const addrinfo* address = list.first; address != nullptr; address = address->ai_next) {
        const DeviceError error = attempt(*address, pSocket);
        if (error.Ok()) {
            return error;
        }
        // value_or keeps the error stored first, so later failures do not replace it. The empty
        // optional that remains after a list without addresses becomes host not found.
        firstError = firstError.value_or(error);
    }
    return firstError.value_or(DeviceError(kErrorHostNotFound));
}

// An IPv6 socket may report an IPv4 caller as ::ffff:a.b.c.d. Unmapping it here lets the check
// against the allowed ranges and the event texts see the plain IPv4 address.
IpAddress PeerAddress(const sockaddr_storage& peer) {
    IpAddress address;
    if (peer.ss_family == AF_INET6) {
        address.v6 = true;
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
        std::copy_n(v6.sin6_addr.s6_addr, 16, address.bytes.begin());
    } else {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&v4.sin_addr), 4, address.bytes.begin());
    }
    return address.Unmapped();
}

// Sends every byte by the deadline; what has not gone by then is dropped. Fails only when the
// connection refuses the first byte.
DeviceError SendAll(int fd, const std::uint8_t* p, std::size_t n, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < n) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
        // by default end the process. The first attempt is made even when the deadline has already
        // passed.
        const ssize_t written = send(fd, p + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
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
        // The system's send buffer is full, so this waits for room. If 60 of 100 bytes have gone
        // when time runs out, the other 40 are dropped and the result is still success.
        pollfd writable{fd, POLLOUT, 0};
        if (poll(&writable, 1, PollMilliseconds(deadline)) <= 0) {
            return DeviceError::Success();
        }
    }
    return DeviceError::Success();
}

}  // namespace

// One connection: its socket, its telnet layer and the data decoded from it. The reader decodes;
// any thread may send, one at a time.
class PosixNetworkDevice::Call {
public:
    Call(CFileDescriptor socket, std::string peer, std::optional<CTelnetCodec::Role> telnet,
         NetworkEvents* events)
        : m_socket(std::move(socket)), m_peer(std::move(peer)), m_events(events) {
        // The codec is created here or not at all. Since its presence does not change afterwards,
        // Telnet and the choice at the end of Write can test it without the lock.
        if (telnet) {
            m_codec.emplace(*telnet);
        }
    }

    int Fd() const { return m_socket.Get(); }
    const std::string& Peer() const { return m_peer; }
    bool Telnet() const { return m_codec.has_value(); }

    // Opens the telnet conversation.
    DeviceError Start(Clock::time_point deadline) {
        if (!m_codec) {
            return DeviceError::Success();
        }
        std::vector<std::uint8_t> opening;
        {
            // The codec's lock covers producing the bytes, not sending them. Pull and Write keep
            // to this too: m_codecMutex and m_sendMutex are not held together, so a slow send does
            // not keep Read waiting.
            std::lock_guard lock(m_codecMutex);
            opening = m_codec->Start();
        }
        return SendRaw(opening, deadline);
    }

    // Takes what the socket holds into the decoded data; *pbEnded tells whether the connection
    // has ended and nothing decoded is left.
    std::uint32_t Pull(bool* pbEnded) {
        std::vector<std::uint8_t> replies;
        std::uint32_t waiting = 0;
        bool bJustEnded = false;
        {
            std::lock_guard lock(m_codecMutex);
            // Stops at the end of the connection, when the socket is empty, or when enough unread
            // data is held. What stays in the socket then makes the system slow the sender down.
            while (!m_bEnded && m_decoded.size() - m_taken < kMaxDecoded) {
                std::uint8_t chunk[kReceiveChunk];
                const ssize_t got = recv(Fd(), chunk, sizeof chunk, MSG_DONTWAIT);
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    break;
                }
                // Zero is an orderly close and the remaining errors are a broken connection; both
                // end the call. m_bEnded stays set and stops later receives, so the end is
                // reported once.
                if (got <= 0) {
                    m_bEnded = bJustEnded = true;
                    break;
                }
                AcknowledgeAtOnce();
                Take(chunk, static_cast<std::size_t>(got), &replies);
            }
            // Bytes decoded before the end can still be read: *pbEnded stays false until the last
            // of them has been taken.
            waiting = static_cast<std::uint32_t>(m_decoded.size() - m_taken);
            *pbEnded = m_bEnded && waiting == 0;
        }
        // Reported after the lock is released, unlike the events that Take raises.
        if (bJustEnded) {
            Notify(NetworkEvent::kCallEnded, m_peer);
        }
        // Answers the codec owes the far end go out after the lock is released. A failure to send
        // them is not passed on.
        if (!replies.empty()) {
            static_cast<void>(SendRaw(replies, Clock::now() + kTelnetAnswerTimeout));
        }
        return waiting;
    }

    // Does not wait or touch the socket; it hands out what Pull has decoded. With 10 bytes held, a
    // read of 4 moves m_taken to 4, and a read of 20 then gets the other 6 and empties the buffer.
    // Moving an offset saves shifting the remaining bytes on each small read.
    std::uint32_t Read(std::uint8_t* pBytes, std::uint32_t nCount) {
        std::lock_guard lock(m_codecMutex);
        const auto n =
            static_cast<std::uint32_t>(std::min<std::size_t>(nCount, m_decoded.size() - m_taken));
        std::copy_n(m_decoded.begin() + static_cast<std::ptrdiff_t>(m_taken), n, pBytes);
        m_taken += n;
        if (m_taken == m_decoded.size()) {
            m_decoded.clear();
            m_taken = 0;
        }
        return n;
    }

    // Drops the unread data alone. The codec keeps its state, so what was negotiated still holds.
    void DiscardDecoded() {
        std::lock_guard lock(m_codecMutex);
        m_decoded.clear();
        m_taken = 0;
    }

    DeviceError Write(const std::uint8_t* pBytes, std::uint32_t nCount,
                      Clock::time_point deadline) {
        std::vector<std::uint8_t> framed;
        {
            std::lock_guard lock(m_codecMutex);
            // Once the reader has seen the end, writes fail here without trying the socket.
            if (m_bEnded) {
                return kErrorGenFailure;
            }
            if (m_codec) {
                m_codec->Encode(pBytes, nCount, &framed);
            }
        }
        std::lock_guard sending(m_sendMutex);
        // A raw line sends the caller's buffer directly, while a telnet line sends the framed
        // copy. Success does not promise that every byte left, since SendAll drops what misses the
        // deadline.
        return m_codec ? SendAll(Fd(), framed.data(), framed.size(), deadline)
                       : SendAll(Fd(), pBytes, nCount, deadline);
    }

    // Waits for the telnet layer to reach a state; false when it does not in time or the
    // connection ends.
    bool AwaitTelnet(const std::function<bool(const CTelnetCodec&)>& reached) {
        // Needs a call with a codec, as do the users of WithCodec. It pulls for itself, so it
        // works while the line is being opened and no reader runs yet; data that arrives meanwhile
        // stays in the buffer for Read.
        const Clock::time_point deadline = Clock::now() + kTelnetAnswerTimeout;
        for (;;) {
            bool bEnded = false;
            Pull(&bEnded);
            {
                std::lock_guard lock(m_codecMutex);
                // Tested before the end of the connection, so an answer that came just before the
                // far end closed still counts.
                if (reached(*m_codec)) {
                    return true;
                }
                // Pull's own result is replaced because it stays false while decoded data is
                // unread; with data left over, a closed connection would otherwise be waited on
                // until the deadline.
                bEnded = m_bEnded;
            }
            if (bEnded || Clock::now() >= deadline) {
                return false;
            }
            pollfd readable{Fd(), POLLIN, 0};
            // The reader may take the answer off the socket in another thread, and then this poll
            // would not wake. The short slice makes the loop look at the codec again.
            poll(&readable, 1, std::min(kAnswerSliceMs, PollMilliseconds(deadline)));
        }
    }

    // Runs the given function with m_codecMutex held, so it must not call this object's locking
    // methods. Result has to be named by the caller, because it cannot be deduced from a lambda.
    template <typename Result>
    Result WithCodec(const std::function<Result(CTelnetCodec&)>& use) {
        std::lock_guard lock(m_codecMutex);
        return use(*m_codec);
    }

    // Sends bytes that are framed already (telnet commands).
    DeviceError SendRaw(const std::vector<std::uint8_t>& bytes, Clock::time_point deadline) {
        std::lock_guard lock(m_sendMutex);
        return SendAll(Fd(), bytes.data(), bytes.size(), deadline);
    }

private:
    // A far end that holds back a packet's rest until its first part is acknowledged (Nagle's
    // rule, as a serial server may keep it) would otherwise wait for the delayed acknowledgement,
    // some 40 ms a packet. The system turns this off again by itself, so it is set after each
    // read.
    void AcknowledgeAtOnce() const {
        const int on = 1;
        setsockopt(Fd(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }

    // Decodes one received chunk and watches for a telnet setting that does not match.
    void Take(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>* pReplies) {
        // Called from Pull with m_codecMutex held. An event handler that called back into this
        // object from here would deadlock.
        const bool bFirst = !m_bAnyReceived;
        m_bAnyReceived = true;
        if (!m_codec) {
            // Looks at the first chunk alone, since data later on may happen to contain the same
            // bytes. The bytes are still passed on as data.
            if (bFirst && telnet::StartsWithNegotiation(p, n)) {
                Notify(NetworkEvent::kTelnetOnRawLine, m_peer);
            }
            m_decoded.insert(m_decoded.end(), p, p + n);
            return;
        }
        const bool bInvalidBefore = m_codec->SawInvalidSequence();
        m_codec->Decode(p, n, &m_decoded, pReplies);
        // Comparing the flag before and after decoding reports the chunk in which it turns true,
        // not each one that follows.
        if (!bInvalidBefore && m_codec->SawInvalidSequence()) {
            Notify(NetworkEvent::kNotTelnet, m_peer);
        }
    }

    void Notify(NetworkEvent event, const std::string& detail) const {
        if (m_events != nullptr) {
            m_events->OnNetworkEvent(event, detail);
        }
    }

    CFileDescriptor m_socket;
    const std::string m_peer;
    // Not owned and may be null; the receiver has to outlive the call.
    NetworkEvents* const m_events;
    // Guards the telnet layer and the decoded data.
    std::mutex m_codecMutex;
    // Empty on a raw line, where received bytes are data as they stand.
    std::optional<CTelnetCodec> m_codec;
    std::vector<std::uint8_t> m_decoded;
    // The bytes of m_decoded before this offset have been read already. It does not pass the size,
    // and both go back to zero together.
    std::size_t m_taken = 0;
    bool m_bEnded = false;
    bool m_bAnyReceived = false;
    // Sends of data and of telnet answers do not interleave.
    std::mutex m_sendMutex;
};

// An open network line: the connection out, or the listening socket and the call it accepted;
// the wake that ends the reader's waits; the epoll set it waits on.
class PosixNetworkDevice::OpenLine {
public:
    OpenLine(NetworkLineName name, NetworkEvents* events)
        : m_name(std::move(name)), m_events(events) {}

    DeviceError Open() {
        // Non-blocking because SetEventMask reads it without knowing whether it was raised; a
        // blocking read of a zero counter would hang.
        m_wake = CFileDescriptor(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        m_epoll = CFileDescriptor(epoll_create1(EPOLL_CLOEXEC));
        if (!m_wake.IsValid() || !m_epoll.IsValid()) {
            return DeviceError::LastSystemError();
        }
        // The wake descriptor is watched first, before resolving and connecting, so the set is
        // ready when the listener or the call is added to it.
        if (const DeviceError error = Watch(m_wake.Get(), EPOLLIN); !error.Ok()) {
            return error;
        }
        const bool bListen = m_name.kind == NetworkLineName::Kind::kListen;
        AddressList addresses;
        if (const DeviceError error = Resolve(m_name, bListen, &addresses); !error.Ok()) {
            return error;
        }
        return bListen ? StartListening(addresses) : ConnectOut(addresses);
    }

    // Returns a counted reference, so a caller can go on using the call after EndCall has let go
    // of it in another thread.
    std::shared_ptr<Call> CurrentCall() const {
        std::lock_guard lock(m_callMutex);
        return m_call;
    }

    DeviceError SetEventMask(std::uint32_t dwMask) {
        std::uint64_t count = 1;
        // A mask with kEventRxChar clears the wake, so waits sleep again; a mask without it raises
        // the wake. WaitEvent does not clear it, so later waits return at once as well. Two raises
        // make the counter 2, and one read brings it back to 0.
        if ((dwMask & kEventRxChar) != 0) {
            return read(m_wake.Get(), &count, sizeof count) >= 0 || errno == EAGAIN
                       ? DeviceError::Success()
                       : DeviceError::LastSystemError();
        }
        return write(m_wake.Get(), &count, sizeof count) == sizeof count
                   ? DeviceError::Success()
                   : DeviceError::LastSystemError();
    }

    DeviceError SetLineSettings(const LineSettings& settings) {
        // Stored before anything is sent, so GetLineSettings returns the settings last asked for,
        // also on lines that have no far port to set.
        m_settings = settings;
        if (m_name.kind != NetworkLineName::Kind::kRfc2217) {
            return DeviceError::Success();
        }
        const std::shared_ptr<Call> call = CurrentCall();
        if (!call) {
            return kErrorGenFailure;
        }
        const std::uint32_t rate = settings.dwBaudRate;
        const std::vector<std::uint8_t> request = CTelnetCodec::LineSettingsRequest(rate);
        // An answer left from an earlier request would end the wait at once: after 9600, a request
        // for 19200 would be compared with the old 9600 and count as refused.
        call->WithCodec<bool>([](CTelnetCodec& codec) {
            codec.ForgetAnsweredRate();
            return true;
        });
        // The request goes as it is: its 0xFF bytes are already doubled.
        if (const DeviceError error = call->SendRaw(request, Clock::now() + kTelnetAnswerTimeout);
            !error.Ok()) {
            return error;
        }
        const bool bAnswered = call->AwaitTelnet(
            [](const CTelnetCodec& codec) { return codec.AnsweredRate().has_value(); });
        // The server may answer with a rate other than the one asked for. That, like no answer in
        // time, is reported as kErrorRateRefused.
        const bool bSet = bAnswered && call->WithCodec<bool>([rate](CTelnetCodec& codec) {
            return codec.AnsweredRate() == rate;
        });
        return bSet ? DeviceError::Success() : DeviceError(kErrorRateRefused);
    }

    const LineSettings& Settings() const { return m_settings; }

    DeviceError WaitEvent(std::uint32_t* pEvents, std::uint32_t dwTimeoutMs) {
        *pEvents = 0;
        // BytesWaiting found the end during the last cycle. Letting go of the call here, in the
        // reader's own wait, fails one wait and frees a listening line for its next caller.
        if (const std::shared_ptr<Call> call = CurrentCall(); call && m_bCallGone) {
            EndCall(call);
            return kErrorGenFailure;
        }
        // Three entries are enough: the wake, the listener and the one call.
        epoll_event ready[3];
        const int timeoutMs = dwTimeoutMs == kWaitForever ? -1 : static_cast<int>(dwTimeoutMs);
        const int count = epoll_wait(m_epoll.Get(), ready, 3, timeoutMs);
        if (count < 0) {
            // A signal counts as a wait without events, so the caller simply waits again.
            return errno == EINTR ? DeviceError::Success() : DeviceError::LastSystemError();
        }
        bool bWoken = false;
        for (int i = 0; i < count; ++i) {
            if (ready[i].data.fd == m_wake.Get()) {
                bWoken = true;
            } else if (ready[i].data.fd == m_listener.Get()) {
                // Accepting sets no event: a wait that ends because somebody called returns
                // success with *pEvents at 0.
                AcceptCallers();
            } else {
                *pEvents = kEventRxChar;  // data, or the end that a read will find
            }
        }
        // The wake wins over data found in the same wait, so a reader told to stop does not begin
        // another read.
        if (bWoken) {
            *pEvents = 0;
        }
        return DeviceError::Success();
    }

    DeviceError BytesWaiting(std::uint32_t* pCount) {
        const std::shared_ptr<Call> call = CurrentCall();
        if (!call) {
            return DeviceError::Success();
        }
        bool bEnded = false;
        *pCount = call->Pull(&bEnded);
        // True after the last decoded byte has been read, so the owner gets all the data before it
        // sees the failure. The flag makes the next WaitEvent let go of the call.
        if (bEnded) {
            m_bCallGone = true;
            return kErrorGenFailure;
        }
        return DeviceError::Success();
    }

    DeviceError Write(const std::uint8_t* pBytes, std::uint32_t nCount) {
        const std::shared_ptr<Call> call = CurrentCall();
        if (!call) {
            return DeviceError::Success();
        }
        // A constant of 500 ms and 2 ms per byte give 100 bytes 500 + 2 * 100 = 700 ms. The limit
        // covers the whole write, not each byte.
        const std::uint32_t timeoutMs = m_writeTimeoutMs + m_writeTimeoutPerByteMs * nCount;
        return call->Write(pBytes, nCount, Clock::now() + milliseconds(timeoutMs));
    }

    void SetWriteTimeout(std::uint32_t constantMs, std::uint32_t perByteMs) {
        m_writeTimeoutMs = constantMs;
        m_writeTimeoutPerByteMs = perByteMs;
    }

    DeviceError Pause(std::uint32_t dwMicroseconds) {
        // Sleeping on the wake descriptor lets SetEventMask cut a pause short. ppoll is used
        // because its timeout is finer than a millisecond.
        pollfd woken{m_wake.Get(), POLLIN, 0};
        // 1,500,000 microseconds become 1 s and 500,000 * 1000 = 500,000,000 ns, which keeps the
        // second field below one full second.
        const timespec duration{static_cast<time_t>(dwMicroseconds / 1'000'000),
                                static_cast<long>(dwMicroseconds % 1'000'000) * 1000};
        if (ppoll(&woken, 1, &duration, nullptr) < 0 && errno != EINTR) {
            return DeviceError::LastSystemError();
        }
        return DeviceError::Success();
    }

private:
    DeviceError Watch(int fd, std::uint32_t events) {
        epoll_event watched{};
        watched.events = events;
        // WaitEvent compares this descriptor to tell the wake, the listener and the call apart.
        watched.data.fd = fd;
        return epoll_ctl(m_epoll.Get(), EPOLL_CTL_ADD, fd, &watched) == 0
                   ? DeviceError::Success()
                   : DeviceError::LastSystemError();
    }

    DeviceError StartListening(const AddressList& addresses) {
        if (const DeviceError error = ForEachAddress(addresses, &m_listener, ListenOne);
            !error.Ok()) {
            return error;
        }
        // Opening succeeds with nobody connected; callers are accepted later, inside WaitEvent.
        return Watch(m_listener.Get(), EPOLLIN);
    }

    DeviceError ConnectOut(const AddressList& addresses) {
        CFileDescriptor socket;
        if (const DeviceError error = ForEachAddress(addresses, &socket, ConnectOne); !error.Ok()) {
            return error;
        }
        TuneConnection(socket.Get());
        const bool bRfc2217 = m_name.kind == NetworkLineName::Kind::kRfc2217;
        const std::optional<CTelnetCodec::Role> role =
            bRfc2217 ? std::optional(CTelnetCodec::Role::kComPortClient) : std::nullopt;
        auto call = std::make_shared<Call>(std::move(socket), m_name.HostAndPort(), role, m_events);
        if (const DeviceError error = BeginCall(call); !error.Ok()) {
            return error;
        }
        if (!bRfc2217) {
            return DeviceError::Success();
        }
        // Waits for either outcome, so a server that refuses is noticed without sitting out the 5
        // s.
        const bool bSettled = call->AwaitTelnet([](const CTelnetCodec& codec) {
            return codec.ComPortAgreed() || codec.ComPortRefused();
        });
        // The wait also ends well on a refusal, so the codec is asked again which of the two it
        // was. Silence and refusal give the same error.
        const bool bAgreed =
            call->WithCodec<bool>([](CTelnetCodec& codec) { return codec.ComPortAgreed(); });
        return bSettled && bAgreed ? DeviceError::Success() : DeviceError(kErrorComPortRefused);
    }

    // Opens the telnet conversation, then lets the reader watch the call.
    DeviceError BeginCall(const std::shared_ptr<Call>& call) {
        if (const DeviceError error = call->Start(Clock::now() + kTelnetAnswerTimeout);
            !error.Ok()) {
            return error;
        }
        // Edge-triggered, so unread data does not make each wait return at once; new arrivals do.
        // Pull therefore reads on until the socket is empty or the buffer is full. EPOLLRDHUP also
        // wakes the reader when the far end closes its side.
        if (const DeviceError error = Watch(call->Fd(), EPOLLIN | EPOLLRDHUP | EPOLLET);
            !error.Ok()) {
            return error;
        }
        std::lock_guard lock(m_callMutex);
        m_call = call;
        // Cleared together with storing the call, so the end of an earlier one cannot end this
        // one.
        m_bCallGone = false;
        return DeviceError::Success();
    }

    void EndCall(const std::shared_ptr<Call>& call) {
        // Removed explicitly, because another thread may still hold the call and keep its socket
        // open; the set would go on reporting it.
        epoll_ctl(m_epoll.Get(), EPOLL_CTL_DEL, call->Fd(), nullptr);
        std::lock_guard lock(m_callMutex);
        if (m_call == call) {
            m_call.reset();
        }
        m_bCallGone = false;
    }

    void AcceptCallers() {
        for (;;) {
            sockaddr_storage peer{};
            socklen_t length = sizeof peer;
            CFileDescriptor socket(accept4(m_listener.Get(), reinterpret_cast<sockaddr*>(&peer),
                                           &length, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (!socket.IsValid()) {
                return;  // none left (or the caller gave up meanwhile)
            }
            const IpAddress address = PeerAddress(peer);
            // Checked before the busy test, so a caller who is not allowed is reported as such
            // even while the line is taken.
            if (!Allowed(address)) {
                Notify(NetworkEvent::kRefusedNotAllowed, address.Text());
                continue;
            }
            // A call that has ended still counts as busy until WaitEvent has let go of it.
            if (CurrentCall()) {
                Notify(NetworkEvent::kRefusedBusy, address.Text());
                continue;
            }
            TuneConnection(socket.Get());
            const std::optional<CTelnetCodec::Role> role =
                m_name.telnet ? std::optional(CTelnetCodec::Role::kPeer) : std::nullopt;
            auto call = std::make_shared<Call>(std::move(socket), address.Text(), role, m_events);
            // If the telnet opening cannot be sent or the socket cannot be watched, the call is
            // dropped without an event and the loop goes on to the next caller.
            if (BeginCall(call).Ok()) {
                Notify(NetworkEvent::kCallAccepted, address.Text());
            }
        }
    }

    bool Allowed(const IpAddress& address) const {
        // An empty list admits everybody.
        return m_name.allowed.empty() ||
               std::any_of(m_name.allowed.begin(), m_name.allowed.end(),
                           [&](const AddressRange& range) { return range.Contains(address); });
    }

    void Notify(NetworkEvent event, const std::string& detail) const {
        if (m_events != nullptr) {
            m_events->OnNetworkEvent(event, detail);
        }
    }

    const NetworkLineName m_name;
    NetworkEvents* const m_events;
    CFileDescriptor m_wake;
    CFileDescriptor m_epoll;
    CFileDescriptor m_listener;
    mutable std::mutex m_callMutex;
    // Null while nobody is connected. Replaced and copied under m_callMutex.
    std::shared_ptr<Call> m_call;
    // Set by the reader when a read found the call ended; its next wait reports it once.
    std::atomic<bool> m_bCallGone{false};
    LineSettings m_settings;
    // Holds until SetTimeouts is called: one second for a write, whatever its length.
    std::atomic<std::uint32_t> m_writeTimeoutMs{1000};
    std::atomic<std::uint32_t> m_writeTimeoutPerByteMs{0};
};

PosixNetworkDevice::PosixNetworkDevice(NetworkEvents* events) : m_events(events) {}

PosixNetworkDevice::~PosixNetworkDevice() {
    // The device may be closed already, in which case Close returns an error that does not matter
    // here.
    static_cast<void>(Close());
}

std::shared_ptr<PosixNetworkDevice::OpenLine> PosixNetworkDevice::Line() const {
    std::lock_guard lock(m_mutex);
    return m_line;
}

template <typename Operation>
DeviceError PosixNetworkDevice::WithLine(Operation operation) const {
    // The copied pointer lets the operation run without m_mutex. A wait of any length therefore
    // does not hold up writes or Close, and the line lives until the last operation on it returns.
    const std::shared_ptr<OpenLine> line = Line();
    return line ? operation(*line) : DeviceError::FromSystem(EBADF);
}

DeviceError PosixNetworkDevice::Open(std::int32_t) {
    return kErrorFileNotFound;
}

DeviceError PosixNetworkDevice::OpenPath(const std::string& name) {
    if (Line()) {
        return kErrorAccessDenied;
    }
    std::string reason;
    std::optional<NetworkLineName> parsed = ParseNetworkLineName(name, &reason);
    if (!parsed) {
        return kErrorFileNotFound;
    }
    // Opened in full before it is stored, and without the lock, since resolving and connecting can
    // take seconds. A line that fails to open is not seen by other methods.
    auto line = std::make_shared<OpenLine>(std::move(*parsed), m_events);
    if (const DeviceError error = line->Open(); !error.Ok()) {
        return error;
    }
    std::lock_guard lock(m_mutex);
    m_line = std::move(line);
    return DeviceError::Success();
}

DeviceError PosixNetworkDevice::Close() {
    std::shared_ptr<OpenLine> line;
    {
        std::lock_guard lock(m_mutex);
        // Moving the pointer out leaves m_line null, so a second Close gets EBADF. The line itself
        // is released after the lock, or later by an operation still using it; Close does not wake
        // a sleeping WaitEvent.
        line = std::move(m_line);
    }
    return line ? DeviceError::Success() : DeviceError::FromSystem(EBADF);
}

DeviceError PosixNetworkDevice::GetLineSettings(LineSettings* pSettings) {
    return WithLine([&](OpenLine& line) {
        *pSettings = line.Settings();
        return DeviceError::Success();
    });
}

DeviceError PosixNetworkDevice::SetLineSettings(const LineSettings& settings) {
    return WithLine([&](OpenLine& line) { return line.SetLineSettings(settings); });
}

DeviceError PosixNetworkDevice::SetEventMask(std::uint32_t dwMask) {
    return WithLine([&](OpenLine& line) { return line.SetEventMask(dwMask); });
}

DeviceError PosixNetworkDevice::SetBufferSizes(std::uint32_t, std::uint32_t) {
    return WithLine([](OpenLine&) { return DeviceError::Success(); });
}

DeviceError PosixNetworkDevice::Purge() {
    // Write keeps nothing back for later, so there is no output queue here to empty.
    return PurgeInput();
}

DeviceError PosixNetworkDevice::PurgeInput() {
    return WithLine([](OpenLine& line) {
        if (const std::shared_ptr<Call> call = line.CurrentCall()) {
            bool bEnded = false;
            // Brings in what the socket holds before discarding it. Going through Pull keeps the
            // telnet layer in step and answers what it must; an end found here is seen again by
            // the next BytesWaiting.
            call->Pull(&bEnded);
            call->DiscardDecoded();
        }
        return DeviceError::Success();
    });
}

DeviceError PosixNetworkDevice::SetTimeouts(const LineTimeouts& timeouts) {
    return WithLine([&](OpenLine& line) {
        // The write limits alone are used, since Read returns what is there without waiting.
        line.SetWriteTimeout(timeouts.writeTotalConstant, timeouts.writeTotalMultiplier);
        return DeviceError::Success();
    });
}

DeviceError PosixNetworkDevice::SetDtr(bool) {
    // A network line has no modem lines.
    return WithLine([](OpenLine&) { return DeviceError::Success(); });
}

DeviceError PosixNetworkDevice::WaitEvent(std::uint32_t* pEvents, std::uint32_t dwTimeoutMs) {
    *pEvents = 0;
    return WithLine([&](OpenLine& line) { return line.WaitEvent(pEvents, dwTimeoutMs); });
}

DeviceError PosixNetworkDevice::Pause(std::uint32_t dwMicroseconds) {
    return WithLine([&](OpenLine& line) { return line.Pause(dwMicroseconds); });
}

DeviceError PosixNetworkDevice::BytesWaiting(std::uint32_t* pCount) {
    *pCount = 0;
    return WithLine([&](OpenLine& line) { return line.BytesWaiting(pCount); });
}

DeviceError PosixNetworkDevice::Read(std::uint8_t* pBytes, std::uint32_t nCount,
                                     std::uint32_t* pRead) {
    *pRead = 0;
    return WithLine([&](OpenLine& line) {
        // Without a call this succeeds with no bytes, the same as a silent line.
        if (const std::shared_ptr<Call> call = line.CurrentCall()) {
            *pRead = call->Read(pBytes, nCount);
        }
        return DeviceError::Success();
    });
}

DeviceError PosixNetworkDevice::Write(const std::uint8_t* pBytes, std::uint32_t nCount) {
    return WithLine([&](OpenLine& line) { return line.Write(pBytes, nCount); });
}

DeviceError PosixNetworkDevice::Drain() {
    return WithLine([](OpenLine&) { return DeviceError::Success(); });
}

// The caller owns the device; events is kept as a plain pointer and has to outlive it.
std::unique_ptr<SerialDevice> MakeNetworkDevice(NetworkEvents* events) {
    return std::make_unique<PosixNetworkDevice>(events);
}
