#pragma once
// The server's notification target: the worker and the reader post from their threads, and the
// main thread, waiting on the queue, takes the notifications in posting order. A stop request
// wakes it too. Posting never waits for the main thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "base/notifications.h"

class CEventQueue : public NotifyTarget {
public:
    struct Event {
        std::uint32_t msg;
        std::uintptr_t lParam;
    };

    void Post(std::uint32_t msg, std::uintptr_t lParam) override;
    // Asks the main thread to stop; any thread may.
    void RequestStop();

    // Waits until a notification or a stop request is there, or the deadline has come;
    // time_point::max() is no deadline.
    void Wait(std::chrono::steady_clock::time_point deadline);
    bool StopRequested();
    // Takes the oldest waiting notification; false when none waits.
    bool Take(Event* pEvent);

private:
    bool Ready() const { return m_bStop || !m_events.empty(); }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Event> m_events;
    bool m_bStop = false;
};
