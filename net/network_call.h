#pragma once
// One connection of a network line: its socket, its telnet layer and the data decoded from it.
// The reader decodes; any thread may send, one at a time. The far end's telnet setting is
// checked against the line's as the first bytes arrive, and the end of the call is told once,
// when its owner says.
// A far end that stops sending may still be sent to, as long as it reads.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/network_events.h"
#include "net/telnet_codec.h"
#include "platform/tcp_socket.h"

class CNetworkCall {
public:
    using Clock = CTcpSocket::Clock;

    // `telnet`: the role of this end when the call speaks telnet; raw without it.
    CNetworkCall(CTcpSocket socket, std::string peer, std::optional<CTelnetCodec::Role> telnet,
                 NetworkEvents* events);

    const CTcpSocket& Socket() const { return m_socket; }
    const std::string& Peer() const { return m_peer; }

    // Opens the telnet conversation.
    DeviceError Start(Clock::time_point deadline);
    // Takes what the socket holds into the decoded data; the count decoded and not yet read.
    // *pbEnded tells whether the connection has ended and nothing decoded is left.
    std::uint32_t Pull(bool* pbEnded);
    // The last pull stopped at its limit with more still unread: the next must not wait for
    // news from the socket.
    bool UnreadLeft() const;
    // The far end has stopped sending, or this end has given up on it (see HangUp).
    bool Ended() const;
    bool HungUp() const;
    // Tells once that the far end has ended the call, unless this end hung up on it.
    void TellEnd();
    std::uint32_t Read(std::uint8_t* pBytes, std::uint32_t nCount);
    void DiscardDecoded();
    DeviceError Write(const std::uint8_t* pBytes, std::uint32_t nCount, Clock::time_point deadline);
    // Waits for the telnet layer to reach a state; false when it does not in time or the
    // connection ends.
    bool AwaitTelnet(const std::function<bool(const CTelnetCodec&)>& reached);
    // Runs `use` on the telnet layer, alone.
    bool WithCodec(const std::function<bool(CTelnetCodec&)>& use);
    // Sends bytes that are framed already (telnet commands).
    DeviceError SendRaw(const std::vector<std::uint8_t>& bytes, Clock::time_point deadline);

private:
    // Receives and decodes up to the limits, collecting the answers owed.
    void ReceiveSome(std::vector<std::uint8_t>* pReplies);
    // Adds answers to those pending and sends what the socket takes now; false when more are
    // pending than a reading peer would leave.
    bool QueueReplies(const std::vector<std::uint8_t>& replies);
    // Under the send lock.
    void SendPendingReplies(Clock::time_point deadline);
    // Ends a call whose far end does not read its answers, and says so.
    void HangUp();
    // Decodes one received chunk and watches for a telnet setting that does not match.
    void Take(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>* pReplies);
    void Notify(NetworkEvent event) const;

    const CTcpSocket m_socket;
    const std::string m_peer;
    NetworkEvents* const m_events;
    // Guards the telnet layer and the decoded data.
    mutable std::mutex m_codecMutex;
    std::optional<CTelnetCodec> m_codec;
    std::vector<std::uint8_t> m_decoded;
    std::size_t m_taken = 0;
    // The far end has stopped sending; answers may still go to it.
    bool m_bEnded = false;
    // This end has given up on the far end: nothing more goes to it.
    bool m_bHungUp = false;
    bool m_bEndTold = false;
    bool m_bAnyReceived = false;
    bool m_bUnreadLeft = false;
    // Sends of data and of telnet answers do not interleave.
    std::mutex m_sendMutex;
    // Answers not yet taken by the socket; sent before anything else goes. Under m_sendMutex.
    std::vector<std::uint8_t> m_pendingReplies;
};
