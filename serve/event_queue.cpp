#include "serve/event_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <system_error>

CEventQueue::CEventQueue() : m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!m_wake.IsValid()) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
}

void CEventQueue::Post(std::uint32_t msg, std::uintptr_t lParam) {
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back({msg, lParam});
    }
    const std::uint64_t one = 1;
    // The counter cannot overflow before the main thread reads it; nothing to do if it did.
    [[maybe_unused]] const ssize_t written = write(m_wake.Get(), &one, sizeof one);
}

bool CEventQueue::Take(Event* pEvent) {
    std::lock_guard lock(m_mutex);
    if (m_events.empty()) {
        // Every post from here on signals the descriptor again.
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t taken = read(m_wake.Get(), &count, sizeof count);
        return false;
    }
    *pEvent = m_events.front();
    m_events.pop_front();
    return true;
}
