#pragma once
// The emulator's end of a network line as a modem in telnet mode plays it: it negotiates,
// doubles 0xFF on the way out and undoubles it on the way in, over a raw line beneath.

#include <deque>

#include "net/telnet_codec.h"
#include "tools/remote_line.h"

class TelnetRemoteLine : public RemoteLine {
public:
    // Opens the conversation on `raw`, which must outlive this line.
    explicit TelnetRemoteLine(RemoteLine& raw);

    void Send(const std::uint8_t* p, std::size_t n) override;
    bool Receive(std::uint8_t* pb, std::chrono::milliseconds timeout) override;

private:
    RemoteLine& m_raw;
    CTelnetCodec m_codec;
    std::deque<std::uint8_t> m_data;
};
