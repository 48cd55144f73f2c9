/*
 * Re-registers the wake only when the stop changes.
 */
#include "serial/stop_wake.h"

void CStopWake::Watch(const std::stop_token& stop) {
    if (m_callback && m_watched == stop) {
        return;
    }
    m_callback.reset();
    m_watched = stop;
    // A stop already requested runs m_wake in this thread.
    m_callback.emplace(stop, m_wake);
}
