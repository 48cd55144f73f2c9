/*
 * Passes a stop request to the callback, whichever comes first, under the mutex, so the callback
 * must not call OnStop.
 */
#include "platform/console.h"

void CStopRequests::OnStop(std::function<void()> onStop) {
    std::lock_guard lock(m_mutex);
    m_onStop = std::move(onStop);
    if (m_bRequested && m_onStop) {
        m_onStop();
    }
}

void CStopRequests::Deliver() {
    std::lock_guard lock(m_mutex);
    if (!m_bRequested && m_onStop) {
        m_onStop();
    }
    m_bRequested = true;
}
