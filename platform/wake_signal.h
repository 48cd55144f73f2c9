#pragma once
// A wake that counts 0 or 1: Unlock makes one unit available (a second Unlock before the unit
// is taken changes nothing), Lock waits without a time limit until a unit is there and takes it.

#include <condition_variable>
#include <mutex>

class CWakeSignal {
public:
    // Starts with no unit available.
    CWakeSignal() = default;
    CWakeSignal(const CWakeSignal&) = delete;
    CWakeSignal& operator=(const CWakeSignal&) = delete;

    void Lock() {
        std::unique_lock lock(m_mutex);
        m_cond.wait(lock, [this] { return m_bAvailable; });
        m_bAvailable = false;
    }

    void Unlock() {
        {
            std::lock_guard lock(m_mutex);
            m_bAvailable = true;
        }
        m_cond.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_bAvailable = false;
};
