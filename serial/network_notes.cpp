/*
 * Queues each network event as a finished text under a mutex, then posts a message that carries no
 * note itself: the receiver calls Take for the contents.
 */
#include "serial/network_notes.h"

#include "base/resource.h"
#include "base/string_table.h"

namespace {

int TextFor(NetworkEvent event) {
    switch (event) {
        case NetworkEvent::kCallAccepted:
            return IDS_CALL_ACCEPTED;
        case NetworkEvent::kCallEnded:
            return IDS_CALL_ENDED;
        case NetworkEvent::kRefusedBusy:
            return IDS_REFUSED_BUSY;
        case NetworkEvent::kRefusedNotAllowed:
            return IDS_REFUSED_NOT_ALLOWED;
        case NetworkEvent::kTelnetOnRawLine:
            return IDS_TELNET_ON_RAW_LINE;
        case NetworkEvent::kNotTelnet:
            return IDS_NOT_TELNET;
        case NetworkEvent::kRepliesUnread:
            return IDS_REPLIES_UNREAD;
    }
    // A value that matches no case still gets a string id to format.
    return IDS_CALL_ACCEPTED;
}

}  // namespace

void CNetworkNotes::OnNetworkEvent(NetworkEvent event, const std::string& detail) {
    {
        std::lock_guard lock(m_mutex);
        m_notes.push_back({event, detail, FormatString(TextFor(event), detail.c_str())});
    }
    // Posted once the note is queued and the lock released, so a thread that wakes for it finds
    // the note and need not wait for this one.
    PostNotification(m_target, WM_NETWORK_EVENT, 0);
}

bool CNetworkNotes::Take(NetworkNote* pNote) {
    std::lock_guard lock(m_mutex);
    if (m_notes.empty()) {
        return false;
    }
    *pNote = std::move(m_notes.front());
    // The move leaves a spent element at the front, which the next Take would otherwise return.
    m_notes.pop_front();
    return true;
}
