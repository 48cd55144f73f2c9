/*
 * Decides under one mutex whether each notification goes on or waits, and forwards it under the
 * same lock, so posts from several threads cannot overtake each other.
 */
#include "dialog/progress_coalescer.h"

#include "base/protocol.h"

void CProgressCoalescer::SetStepsPerChange(int nSteps) {
    const std::lock_guard lock(m_mutex);
    m_nStepsPerChange = nSteps;
}

void CProgressCoalescer::Post(std::uint32_t msg, std::uintptr_t lParam) {
    const std::lock_guard lock(m_mutex);
    if (msg != WM_ENGINE_PROGRESS) {
        if (m_held) {
            PassOn(*m_held);
        }
        PostNotification(m_pTarget, msg, lParam);
    } else if (ShowsChange(lParam)) {
        PassOn(lParam);
    } else {
        m_held = lParam;
    }
}

bool CProgressCoalescer::ShowsChange(std::uintptr_t progress) const {
    constexpr auto kBarEnd = static_cast<std::uintptr_t>(protocol::kSectorsPerChunk - 1);
    // Going back is tested before the unsigned subtraction, which would wrap. With 3 steps and 10
    // last passed, 12 waits unless it fills a bar; 13 goes on.
    return !m_lastPassed || progress < *m_lastPassed ||
           progress % protocol::kSectorsPerChunk == kBarEnd ||
           progress - *m_lastPassed >= static_cast<std::uintptr_t>(m_nStepsPerChange);
}

void CProgressCoalescer::PassOn(std::uintptr_t progress) {
    // Left in place, a held value would go out again, stale, before the next other notification.
    m_held.reset();
    m_lastPassed = progress;
    PostNotification(m_pTarget, WM_ENGINE_PROGRESS, progress);
}
