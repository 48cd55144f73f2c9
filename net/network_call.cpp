#include "net/network_call.h"

#include <algorithm>

using std::chrono::milliseconds;

namespace {

constexpr milliseconds kTelnetAnswerTimeout{5000};
// How long a wait for a telnet answer sleeps before it looks at what the reader decoded.
constexpr milliseconds kAnswerSlice{50};
constexpr std::size_t kReceiveChunk = 4096;
// Received data kept decoded before the socket is left alone until the port takes some.
constexpr std::size_t kMaxDecoded = 65536;

}  // namespace

CNetworkCall::CNetworkCall(CTcpSocket socket, std::string peer,
                           std::optional<CTelnetCodec::Role> telnet, NetworkEvents* events)
    : m_socket(std::move(socket)), m_peer(std::move(peer)), m_events(events) {
    if (telnet) {
        m_codec.emplace(*telnet);
    }
}

DeviceError CNetworkCall::Start(Clock::time_point deadline) {
    if (!m_codec) {
        return DeviceError::Success();
    }
    std::vector<std::uint8_t> opening;
    {
        std::lock_guard lock(m_codecMutex);
        opening = m_codec->Start();
    }
    return SendRaw(opening, deadline);
}

std::uint32_t CNetworkCall::Pull(bool* pbEnded) {
    std::vector<std::uint8_t> replies;
    std::uint32_t waiting = 0;
    bool bJustEnded = false;
    {
        // Held across the receive too, so that chunks are decoded in the order they came.
        std::lock_guard lock(m_codecMutex);
        while (!m_bEnded && m_decoded.size() - m_taken < kMaxDecoded) {
            std::uint8_t chunk[kReceiveChunk];
            std::size_t got = 0;
            const CTcpSocket::Received received = m_socket.Receive(chunk, sizeof chunk, &got);
            if (received == CTcpSocket::Received::kNothing) {
                break;
            }
            if (received == CTcpSocket::Received::kEnded) {
                m_bEnded = bJustEnded = true;
                break;
            }
            Take(chunk, got, &replies);
        }
        waiting = static_cast<std::uint32_t>(m_decoded.size() - m_taken);
        *pbEnded = m_bEnded && waiting == 0;
    }
    if (bJustEnded) {
        Notify(NetworkEvent::kCallEnded);
    }
    if (!replies.empty()) {
        static_cast<void>(SendRaw(replies, Clock::now() + kTelnetAnswerTimeout));
    }
    return waiting;
}

std::uint32_t CNetworkCall::Read(std::uint8_t* pBytes, std::uint32_t nCount) {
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

void CNetworkCall::DiscardDecoded() {
    std::lock_guard lock(m_codecMutex);
    m_decoded.clear();
    m_taken = 0;
}

DeviceError CNetworkCall::Write(const std::uint8_t* pBytes, std::uint32_t nCount,
                                Clock::time_point deadline) {
    std::vector<std::uint8_t> framed;
    {
        std::lock_guard lock(m_codecMutex);
        if (m_bEnded) {
            return kErrorGenFailure;
        }
        if (m_codec) {
            m_codec->Encode(pBytes, nCount, &framed);
        }
    }
    std::lock_guard sending(m_sendMutex);
    return m_codec ? m_socket.Send(framed.data(), framed.size(), deadline)
                   : m_socket.Send(pBytes, nCount, deadline);
}

bool CNetworkCall::AwaitTelnet(const std::function<bool(const CTelnetCodec&)>& reached) {
    const Clock::time_point deadline = Clock::now() + kTelnetAnswerTimeout;
    for (;;) {
        bool bEnded = false;
        Pull(&bEnded);
        {
            std::lock_guard lock(m_codecMutex);
            if (reached(*m_codec)) {
                return true;
            }
            bEnded = m_bEnded;
        }
        const Clock::time_point now = Clock::now();
        if (bEnded || now >= deadline) {
            return false;
        }
        m_socket.WaitReadable(
            std::min(kAnswerSlice, std::chrono::ceil<milliseconds>(deadline - now)));
    }
}

bool CNetworkCall::WithCodec(const std::function<bool(CTelnetCodec&)>& use) {
    std::lock_guard lock(m_codecMutex);
    return use(*m_codec);
}

DeviceError CNetworkCall::SendRaw(const std::vector<std::uint8_t>& bytes,
                                  Clock::time_point deadline) {
    std::lock_guard lock(m_sendMutex);
    return m_socket.Send(bytes.data(), bytes.size(), deadline);
}

void CNetworkCall::Take(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>* pReplies) {
    const bool bFirst = !m_bAnyReceived;
    m_bAnyReceived = true;
    if (!m_codec) {
        if (bFirst && telnet::StartsWithNegotiation(p, n)) {
            Notify(NetworkEvent::kTelnetOnRawLine);
        }
        m_decoded.insert(m_decoded.end(), p, p + n);
        return;
    }
    const bool bInvalidBefore = m_codec->SawInvalidSequence();
    m_codec->Decode(p, n, &m_decoded, pReplies);
    if (!bInvalidBefore && m_codec->SawInvalidSequence()) {
        Notify(NetworkEvent::kNotTelnet);
    }
}

void CNetworkCall::Notify(NetworkEvent event) const {
    if (m_events != nullptr) {
        m_events->OnNetworkEvent(event, m_peer);
    }
}
