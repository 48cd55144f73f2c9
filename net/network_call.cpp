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
// Received bytes one read takes at most, so that a far end that never stops sending cannot
// hold the reader.
constexpr std::size_t kMaxReceivedAtOnce = 65536;
// Answers to negotiations waiting for the far end to read them. A telnet peer negotiates a few
// options; one that asks on and on without reading the answers is hung up on.
constexpr std::size_t kMaxPendingReplies = 4096;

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
    ReceiveSome(&replies);
    if (!replies.empty() && !QueueReplies(replies)) {
        HangUp();
    }
    std::lock_guard lock(m_codecMutex);
    const auto waiting = static_cast<std::uint32_t>(m_decoded.size() - m_taken);
    *pbEnded = m_bEnded && waiting == 0;
    return waiting;
}

void CNetworkCall::TellEnd() {
    bool bNews = false;
    {
        std::lock_guard lock(m_codecMutex);
        bNews = m_bEnded && !m_bHungUp && !m_bEndTold;
        m_bEndTold = true;
    }
    if (bNews) {
        Notify(NetworkEvent::kCallEnded);
    }
}

bool CNetworkCall::Ended() const {
    std::lock_guard lock(m_codecMutex);
    return m_bEnded;
}

bool CNetworkCall::HungUp() const {
    std::lock_guard lock(m_codecMutex);
    return m_bHungUp;
}

bool CNetworkCall::UnreadLeft() const {
    std::lock_guard lock(m_codecMutex);
    return m_bUnreadLeft;
}

void CNetworkCall::ReceiveSome(std::vector<std::uint8_t>* pReplies) {
    // Held across the receive too, so that chunks are decoded in the order they came.
    std::lock_guard lock(m_codecMutex);
    // What the port has read goes first: a port that reads in parts while more keeps coming
    // would otherwise keep it all.
    m_decoded.erase(m_decoded.begin(), m_decoded.begin() + static_cast<std::ptrdiff_t>(m_taken));
    m_taken = 0;
    std::size_t received = 0;
    m_bUnreadLeft = false;
    while (!m_bEnded && m_decoded.size() - m_taken < kMaxDecoded) {
        // A far end that sends without end, be it data or telnet, is left for the next read.
        if (received >= kMaxReceivedAtOnce || pReplies->size() >= kMaxPendingReplies) {
            m_bUnreadLeft = true;
            return;
        }
        std::uint8_t chunk[kReceiveChunk];
        std::size_t got = 0;
        const CTcpSocket::Received result = m_socket.Receive(chunk, sizeof chunk, &got);
        if (result == CTcpSocket::Received::kNothing) {
            return;
        }
        if (result == CTcpSocket::Received::kEnded) {
            m_bEnded = true;
            return;
        }
        received += got;
        Take(chunk, got, pReplies);
    }
}

bool CNetworkCall::QueueReplies(const std::vector<std::uint8_t>& replies) {
    std::lock_guard lock(m_sendMutex);
    m_pendingReplies.insert(m_pendingReplies.end(), replies.begin(), replies.end());
    SendPendingReplies(Clock::now());
    return m_pendingReplies.size() <= kMaxPendingReplies;
}

void CNetworkCall::SendPendingReplies(Clock::time_point deadline) {
    std::size_t sent = 0;
    static_cast<void>(
        m_socket.Send(m_pendingReplies.data(), m_pendingReplies.size(), deadline, &sent));
    m_pendingReplies.erase(m_pendingReplies.begin(),
                           m_pendingReplies.begin() + static_cast<std::ptrdiff_t>(sent));
}

void CNetworkCall::HangUp() {
    {
        std::lock_guard lock(m_codecMutex);
        m_bEnded = true;
        m_bHungUp = true;
        m_bUnreadLeft = false;
        m_decoded.clear();
        m_taken = 0;
    }
    Notify(NetworkEvent::kRepliesUnread);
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
        if (m_bHungUp) {
            return kErrorGenFailure;
        }
        if (m_codec) {
            m_codec->Encode(pBytes, nCount, &framed);
        }
    }
    std::lock_guard sending(m_sendMutex);
    SendPendingReplies(deadline);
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
    SendPendingReplies(deadline);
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
