/*
 * Hands out the current pause and prepares the next: a growing line waits 250, 500, 1000, 2000 and
 * then 4000 ms each time.
 */
#include "serve/reconnect_pause.h"

#include <algorithm>

CReconnectPause::Duration CReconnectPause::AfterFailure() {
    const Duration pause = m_next;
    if (m_bGrows) {
        m_next = std::min(2 * m_next, kLongest);
    }
    return pause;
}

void CReconnectPause::Opened(Clock::time_point now) {
    m_openedAt = now;
    m_bServed = false;
}

CReconnectPause::Duration CReconnectPause::AfterEnd(Clock::time_point now) {
    if (m_bServed || now - m_openedAt >= kLived) {
        m_next = kShortest;
    }
    return AfterFailure();
}
