/*
 * Puts each network event into words at once and queues the text under the mutex; the notification
 * carries no text, so its receiver fetches it with Take.
 */
#include "serve/network_notes.h"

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
    }
    // Reached only by a value outside the cases above.
    return IDS_CALL_ACCEPTED;
}

}  // namespace

void CNetworkNotes::OnNetworkEvent(NetworkEvent event, const std::string& detail) {
    {
        std::lock_guard lock(m_mutex);
        m_texts.push_back(FormatString(TextFor(event), detail.c_str()));
    }
    // Posted after the text is queued, so whoever handles it finds the text there, unless an
    // earlier Take has already had it.
    PostNotification(m_target, WM_NETWORK_EVENT, 0);
}

bool CNetworkNotes::Take(std::string* pText) {
    std::lock_guard lock(m_mutex);
    if (m_texts.empty()) {
        return false;
    }
    *pText = std::move(m_texts.front());
    m_texts.pop_front();
    return true;
}
