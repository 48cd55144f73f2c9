/*
 * Puts a telnet codec between its caller and the raw line: outgoing bytes are encoded first, and
 * incoming ones are decoded singly into a queue that Receive serves from. The codec's replies go
 * back on the raw line from within Receive, so negotiation advances only while a caller is
 * receiving.
 */
#include "tests/support/telnet_remote_line.h"

#include <vector>

TelnetRemoteLine::TelnetRemoteLine(RemoteLine& raw) : m_raw(raw) {
    const std::vector<std::uint8_t> opening = m_codec.Start();
    m_raw.Send(opening.data(), opening.size());
}

void TelnetRemoteLine::Send(const std::uint8_t* p, std::size_t n) {
    std::vector<std::uint8_t> framed;
    m_codec.Encode(p, n, &framed);
    m_raw.Send(framed.data(), framed.size());
}

bool TelnetRemoteLine::Receive(std::uint8_t* pb, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_data.empty()) {
        // The limit covers the whole call, since a raw byte may decode to no data and must not
        // start the time anew.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        std::uint8_t b = 0;
        if (left.count() < 0 || !m_raw.Receive(&b, left)) {
            return false;
        }
        std::vector<std::uint8_t> data;
        std::vector<std::uint8_t> replies;
        m_codec.Decode(&b, 1, &data, &replies);
        m_data.insert(m_data.end(), data.begin(), data.end());
        if (!replies.empty()) {
            m_raw.Send(replies.data(), replies.size());
        }
    }
    *pb = m_data.front();
    m_data.pop_front();
    return true;
}
