#pragma once
// The server's record of a network line's events: each is put in words on the thread that
// noticed it and announced with WM_NETWORK_EVENT, and the main thread takes the texts in order.

#include <deque>
#include <mutex>
#include <string>

#include "base/notifications.h"
#include "platform/network_events.h"

class CNetworkNotes : public NetworkEvents {
public:
    explicit CNetworkNotes(NotifyTarget* target) : m_target(target) {}

    void OnNetworkEvent(NetworkEvent event, const std::string& detail) override;
    // The oldest text not yet taken; false when none waits.
    bool Take(std::string* pText);

private:
    NotifyTarget* m_target;
    std::mutex m_mutex;
    std::deque<std::string> m_texts;
};
