#pragma once
// The record of a network line's events for a front end (the server's log, the window's status
// line): each is put in words on the thread that noticed it and announced with
// WM_NETWORK_EVENT, and the front end's thread takes the notes in order.

#include <deque>
#include <mutex>
#include <string>

#include "base/notifications.h"
#include "net/network_events.h"

struct NetworkNote {
    NetworkEvent event = NetworkEvent::kCallAccepted;
    std::string detail;  // the address of the caller or the far end
    std::string text;    // the event in words
};

class CNetworkNotes : public NetworkEvents {
public:
    explicit CNetworkNotes(NotifyTarget* target) : m_target(target) {}

    void OnNetworkEvent(NetworkEvent event, const std::string& detail) override;
    // The oldest note not yet taken; false when none waits.
    bool Take(NetworkNote* pNote);

private:
    NotifyTarget* m_target;
    std::mutex m_mutex;
    std::deque<NetworkNote> m_notes;
};
