#pragma once
// Stands between the engine and the window: passes each notification on, but holds back progress
// that would not change what a bar shows, so that the window's thread is not woken for it.
// Progress goes on once it has moved the given number of steps past the last that went on, when it
// fills a bar, or when it goes back (a new transfer); the latest held back goes on ahead of the
// engine's next other notification, so the window sees everything in the order it came and ends
// on the transfer's final state (every job ends with a done or ended notification). Any thread may
// post.

#include <cstdint>
#include <mutex>
#include <optional>

#include "base/notifications.h"

class CProgressCoalescer : public NotifyTarget {
public:
    // pTarget (the window's) must outlive the coalescer.
    explicit CProgressCoalescer(NotifyTarget* pTarget) : m_pTarget(pTarget) {}

    // The fewest steps a bar's position must move for the bar to show it; 1 or less passes every
    // step on.
    void SetStepsPerChange(int nSteps);
    void Post(std::uint32_t msg, std::uintptr_t lParam) override;

private:
    bool ShowsChange(std::uintptr_t progress) const;
    void PassOn(std::uintptr_t progress);

    NotifyTarget* const m_pTarget;
    std::mutex m_mutex;
    int m_nStepsPerChange = 1;
    std::optional<std::uintptr_t> m_lastPassed;
    std::optional<std::uintptr_t> m_held;
};
