#pragma once
// The server's notification target: the worker and the reader post from their threads, and the
// main thread, woken through a descriptor it polls, takes the notifications in posting order.
// Posting never waits for the main thread.

#include <cstdint>
#include <deque>
#include <mutex>

#include "base/notifications.h"
#include "platform/file_descriptor.h"

class CEventQueue : public NotifyTarget {
public:
    struct Event {
        std::uint32_t msg;
        std::uintptr_t lParam;
    };

    CEventQueue();

    void Post(std::uint32_t msg, std::uintptr_t lParam) override;

    // Readable while a notification may be waiting: poll it, then Take until false.
    int WakeFd() const { return m_wake.Get(); }
    // Takes the oldest waiting notification; false when none waits.
    bool Take(Event* pEvent);

private:
    std::mutex m_mutex;
    std::deque<Event> m_events;
    CFileDescriptor m_wake;
};
