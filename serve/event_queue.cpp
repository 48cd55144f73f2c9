/*
 * One mutex guards both the events and the stop flag: posting threads change them under it and
 * signal once it is free, while the consumer sleeps in Wait and then empties the queue with Take.
 */
#include "serve/event_queue.h"

void CEventQueue::Post(std::uint32_t msg, std::uintptr_t lParam) {
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back({msg, lParam});
    }
    m_changed.notify_one();
}

void CEventQueue::RequestStop() {
    {
        std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    m_changed.notify_one();
}

void CEventQueue::Wait(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    // The largest time point is kept away from wait_until, where converting it to another clock
    // could overflow and end the wait at once.
    if (deadline == std::chrono::steady_clock::time_point::max()) {
        m_changed.wait(lock, [this] { return Ready(); });
    } else {
        m_changed.wait_until(lock, deadline, [this] { return Ready(); });
    }
}

bool CEventQueue::StopRequested() {
    std::lock_guard lock(m_mutex);
    return m_bStop;
}

bool CEventQueue::Take(Event* pEvent) {
    std::lock_guard lock(m_mutex);
    if (m_events.empty()) {
        return false;
    }
    *pEvent = m_events.front();
    m_events.pop_front();
    return true;
}
