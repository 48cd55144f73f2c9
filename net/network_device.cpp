#include "net/network_device.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "net/network_call.h"
#include "net/network_line_name.h"

using Clock = CTcpSocket::Clock;
using std::chrono::milliseconds;

namespace {

constexpr milliseconds kConnectTimeout{5000};
constexpr milliseconds kTelnetAnswerTimeout{5000};

// Tries each address in turn; the first that works, else the first one's failure.
template <typename Attempt>
DeviceError ForEachAddress(const std::vector<SocketAddress>& addresses, Attempt attempt) {
    std::optional<DeviceError> firstError;
    for (const SocketAddress& address : addresses) {
        const DeviceError error = attempt(address);
        if (error.Ok()) {
            return error;
        }
        firstError = firstError.value_or(error);
    }
    return firstError.value_or(DeviceError(kErrorHostNotFound));
}

}  // namespace

// An open network line: the connection out, or the listening socket and the call it accepted,
// with the reader's wait over them.
class CNetworkLine {
public:
    CNetworkLine(NetworkLineName name, NetworkEvents* events)
        : m_name(std::move(name)), m_events(events) {}

    DeviceError Open() {
        if (const DeviceError error = m_wait.Init(); !error.Ok()) {
            return error;
        }
        const bool bListen = m_name.kind == NetworkLineName::Kind::kListen;
        std::vector<SocketAddress> addresses;
        if (const DeviceError error = ResolveTcp(m_name.host, m_name.port, bListen, &addresses);
            !error.Ok()) {
            return error;
        }
        return bListen ? StartListening(addresses) : ConnectOut(addresses);
    }

    std::shared_ptr<CNetworkCall> CurrentCall() const {
        std::lock_guard lock(m_callMutex);
        return m_call;
    }

    DeviceError SetEventMask(std::uint32_t dwMask) {
        return m_wait.SetWake((dwMask & kEventRxChar) == 0);
    }

    // On an rfc2217 line, sets the far port and checks the rate the server answers.
    DeviceError SetLineSettings(const LineSettings& settings) {
        m_settings = settings;
        if (m_name.kind != NetworkLineName::Kind::kRfc2217) {
            return DeviceError::Success();
        }
        const std::shared_ptr<CNetworkCall> call = CurrentCall();
        if (!call) {
            return kErrorGenFailure;
        }
        const std::uint32_t rate = settings.dwBaudRate;
        call->WithCodec([](CTelnetCodec& codec) {
            codec.ForgetAnsweredRate();
            return true;
        });
        // The request goes as it is: its 0xFF bytes are already doubled.
        if (const DeviceError error = call->SendRaw(CTelnetCodec::LineSettingsRequest(rate),
                                                    Clock::now() + kTelnetAnswerTimeout);
            !error.Ok()) {
            return error;
        }
        const bool bAnswered = call->AwaitTelnet(
            [](const CTelnetCodec& codec) { return codec.AnsweredRate().has_value(); });
        const bool bSet = bAnswered && call->WithCodec([rate](CTelnetCodec& codec) {
            return codec.AnsweredRate() == rate;
        });
        return bSet ? DeviceError::Success() : DeviceError(kErrorRateRefused);
    }

    DeviceError GetLineSettings(LineSettings* pSettings) const {
        *pSettings = m_settings;
        return DeviceError::Success();
    }

    DeviceError WaitEvent(std::uint32_t* pEvents, std::uint32_t dwTimeoutMs) {
        *pEvents = 0;
        // Bytes a read left behind raise no new news on the socket: they are taken at once.
        // The call is not held across the wait: the owner may end it meanwhile.
        const bool bUnreadLeft = [this] {
            const std::shared_ptr<CNetworkCall> call = CurrentCall();
            return call && call->UnreadLeft();
        }();
        CLineWait::Ready ready;
        if (const DeviceError error = m_wait.Wait(bUnreadLeft ? 0 : dwTimeoutMs, &ready);
            !error.Ok()) {
            return error;
        }
        ready.call = ready.call || bUnreadLeft;
        if (ready.caller) {
            AcceptCallers();
        }
        // Data, or the end that a read will find; a wake ends the wait without either.
        *pEvents = ready.call && !ready.woken ? kEventRxChar : 0;
        return DeviceError::Success();
    }

    DeviceError BytesWaiting(std::uint32_t* pCount) {
        const std::shared_ptr<CNetworkCall> call = CurrentCall();
        if (!call) {
            return DeviceError::Success();
        }
        bool bEnded = false;
        *pCount = call->Pull(&bEnded);
        if (bEnded) {
            // A caller's call stays for the answers still due, and new callers are refused,
            // until the owner ends it; the reader no longer watches it.
            m_wait.ForgetCall(call->Socket());
            if (call->HungUp()) {
                // Nothing more goes to a far end this end gave up on: its connection closes
                // now, so that it cannot stay blocked sending to us.
                DropCall(call);
            } else if (m_name.kind != NetworkLineName::Kind::kListen) {
                call->TellEnd();
            }
            return kErrorGenFailure;
        }
        return DeviceError::Success();
    }

    // Without a caller the bytes go nowhere, as on a line with nothing at its far end.
    DeviceError Write(const std::uint8_t* pBytes, std::uint32_t nCount) {
        const std::shared_ptr<CNetworkCall> call = CurrentCall();
        if (!call) {
            return DeviceError::Success();
        }
        const std::uint32_t timeoutMs = m_writeTimeoutMs + m_writeTimeoutPerByteMs * nCount;
        return call->Write(pBytes, nCount, Clock::now() + milliseconds(timeoutMs));
    }

    DeviceError SetTimeouts(const LineTimeouts& timeouts) {
        m_writeTimeoutMs = timeouts.writeTotalConstant;
        m_writeTimeoutPerByteMs = timeouts.writeTotalMultiplier;
        return DeviceError::Success();
    }

    DeviceError Pause(std::uint32_t dwMicroseconds) { return m_wait.Pause(dwMicroseconds); }

    // The reader stopped watching the call when it found it ended. Its end is told only now,
    // so that whoever hears of it on the owner's thread may call again at once.
    // Only a call that has ended goes: after a hang-up the next caller may already be on.
    DeviceError EndCall() {
        std::lock_guard lock(m_callMutex);
        if (m_call && m_call->Ended()) {
            m_call->TellEnd();
            m_call.reset();
        }
        return DeviceError::Success();
    }

    DeviceError Purge() { return PurgeInput(); }

    DeviceError PurgeInput() {
        if (const std::shared_ptr<CNetworkCall> call = CurrentCall()) {
            bool bEnded = false;
            call->Pull(&bEnded);
            call->DiscardDecoded();
        }
        return DeviceError::Success();
    }

    DeviceError Read(std::uint8_t* pBytes, std::uint32_t nCount, std::uint32_t* pRead) {
        if (const std::shared_ptr<CNetworkCall> call = CurrentCall()) {
            *pRead = call->Read(pBytes, nCount);
        }
        return DeviceError::Success();
    }

    // A network line has no driver buffers to size and no modem lines, and bytes handed to the
    // system have left: the network takes them from there.
    DeviceError SetBufferSizes(std::uint32_t, std::uint32_t) { return DeviceError::Success(); }
    DeviceError SetDtr(bool) { return DeviceError::Success(); }
    DeviceError Drain() { return DeviceError::Success(); }
    // The connection and the listening socket close with the last operation using them.
    void Release() {}

private:
    DeviceError StartListening(const std::vector<SocketAddress>& addresses) {
        if (const DeviceError error = ForEachAddress(addresses,
                                                     [&](const SocketAddress& address) {
                                                         return CTcpSocket::Listen(address,
                                                                                   &m_listener);
                                                     });
            !error.Ok()) {
            return error;
        }
        return m_wait.WatchListener(m_listener);
    }

    DeviceError ConnectOut(const std::vector<SocketAddress>& addresses) {
        CTcpSocket socket;
        if (const DeviceError error = ForEachAddress(addresses,
                                                     [&](const SocketAddress& address) {
                                                         return CTcpSocket::Connect(
                                                             address, kConnectTimeout, &socket);
                                                     });
            !error.Ok()) {
            return error;
        }
        socket.Tune();
        const bool bRfc2217 = m_name.kind == NetworkLineName::Kind::kRfc2217;
        const std::optional<CTelnetCodec::Role> role =
            bRfc2217 ? std::optional(CTelnetCodec::Role::kComPortClient) : std::nullopt;
        auto call =
            std::make_shared<CNetworkCall>(std::move(socket), m_name.HostAndPort(), role, m_events);
        if (const DeviceError error = BeginCall(call); !error.Ok()) {
            return error;
        }
        if (!bRfc2217) {
            return DeviceError::Success();
        }
        const bool bSettled = call->AwaitTelnet([](const CTelnetCodec& codec) {
            return codec.ComPortAgreed() || codec.ComPortRefused();
        });
        const bool bAgreed =
            call->WithCodec([](CTelnetCodec& codec) { return codec.ComPortAgreed(); });
        return bSettled && bAgreed ? DeviceError::Success() : DeviceError(kErrorComPortRefused);
    }

    // Opens the telnet conversation, then lets the reader watch the call.
    DeviceError BeginCall(const std::shared_ptr<CNetworkCall>& call) {
        if (const DeviceError error = call->Start(Clock::now() + kTelnetAnswerTimeout);
            !error.Ok()) {
            return error;
        }
        if (const DeviceError error = m_wait.WatchCall(call->Socket()); !error.Ok()) {
            return error;
        }
        std::lock_guard lock(m_callMutex);
        m_call = call;
        return DeviceError::Success();
    }

    void DropCall(const std::shared_ptr<CNetworkCall>& call) {
        std::lock_guard lock(m_callMutex);
        if (m_call == call) {
            m_call.reset();
        }
    }

    // Takes every waiting caller: the first allowed one while no call is live, the rest refused
    // (closed at once).
    void AcceptCallers() {
        CTcpSocket socket;
        IpAddress address;
        while (m_listener.Accept(&socket, &address)) {
            if (!Allowed(address)) {
                Notify(NetworkEvent::kRefusedNotAllowed, address.Text());
                continue;
            }
            if (CurrentCall()) {
                Notify(NetworkEvent::kRefusedBusy, address.Text());
                continue;
            }
            socket.Tune();
            const std::optional<CTelnetCodec::Role> role =
                m_name.telnet ? std::optional(CTelnetCodec::Role::kPeer) : std::nullopt;
            auto call =
                std::make_shared<CNetworkCall>(std::move(socket), address.Text(), role, m_events);
            if (BeginCall(call).Ok()) {
                Notify(NetworkEvent::kCallAccepted, address.Text());
            }
        }
    }

    bool Allowed(const IpAddress& address) const {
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
    CLineWait m_wait;
    CTcpSocket m_listener;
    mutable std::mutex m_callMutex;
    std::shared_ptr<CNetworkCall> m_call;
    LineSettings m_settings;
    std::atomic<std::uint32_t> m_writeTimeoutMs{1000};
    std::atomic<std::uint32_t> m_writeTimeoutPerByteMs{0};
};

template class CSharedLineDevice<CNetworkLine>;

CNetworkDevice::CNetworkDevice(NetworkEvents* events)
    : CSharedLineDevice(ClosedNetworkLineError()), m_events(events) {}

CNetworkDevice::~CNetworkDevice() {
    static_cast<void>(Close());
}

DeviceError CNetworkDevice::Open(std::int32_t) {
    return kErrorFileNotFound;
}

DeviceError CNetworkDevice::OpenLine(const std::string& name,
                                     std::shared_ptr<CNetworkLine>* pLine) {
    std::string reason;
    std::optional<NetworkLineName> parsed = ParseNetworkLineName(name, &reason);
    if (!parsed) {
        return kErrorFileNotFound;
    }
    auto line = std::make_shared<CNetworkLine>(std::move(*parsed), m_events);
    if (const DeviceError error = line->Open(); !error.Ok()) {
        return error;
    }
    *pLine = std::move(line);
    return DeviceError::Success();
}

DeviceError CNetworkDevice::EndCall() {
    return WithLine([](CNetworkLine& line) { return line.EndCall(); });
}

std::unique_ptr<SerialDevice> MakeNetworkDevice(NetworkEvents* events) {
    return std::make_unique<CNetworkDevice>(events);
}
