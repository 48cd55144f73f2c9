#pragma once
// What a network line tells its owner about callers and the far end's telnet, from whichever
// thread notices it. The owner must not block in it.

#include <string>

enum class NetworkEvent {
    kCallAccepted,       // detail: the caller's address
    kCallEnded,          // detail: the caller's address
    kRefusedBusy,        // detail: the refused caller's address; a call is live
    kRefusedNotAllowed,  // detail: the refused caller's address; outside every allowed range
    kTelnetOnRawLine,    // the far end negotiates telnet on a raw line
    kNotTelnet,          // the far end sends what no telnet peer sends on a telnet line
    kRepliesUnread,      // the far end negotiates without reading the answers: hung up on
};

class NetworkEvents {
public:
    virtual ~NetworkEvents() = default;
    virtual void OnNetworkEvent(NetworkEvent event, const std::string& detail) = 0;
};
