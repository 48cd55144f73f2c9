#pragma once
// A notification target that records every post, for tests. Safe to post from any thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/notifications.h"

struct Posted {
    std::uint32_t msg;
    std::uintptr_t lParam;
    // The text at lParam for the messages that carry an address, copied when posted.
    std::string text;
};

class RecordingTarget : public NotifyTarget {
public:
    void Post(std::uint32_t msg, std::uintptr_t lParam) override {
        Posted posted{msg, lParam, {}};
        if (CarriesText(msg) && lParam != 0) {
            posted.text = reinterpret_cast<const char*>(lParam);
        }
        {
            std::lock_guard lock(m_mutex);
            m_posts.push_back(posted);
        }
        m_cond.notify_all();
    }

    std::vector<Posted> Posts() const {
        std::lock_guard lock(m_mutex);
        return m_posts;
    }

    void Clear() {
        std::lock_guard lock(m_mutex);
        m_posts.clear();
    }

    // Waits until a message of this number has been posted; false after the time-out.
    bool WaitFor(std::uint32_t msg, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        std::unique_lock lock(m_mutex);
        return m_cond.wait_for(lock, timeout, [&] {
            for (const Posted& p : m_posts) {
                if (p.msg == msg) {
                    return true;
                }
            }
            return false;
        });
    }

    static bool CarriesText(std::uint32_t msg) {
        return msg == WM_ENGINE_SENDING || msg == WM_ENGINE_RECEIVING ||
               msg == WM_ENGINE_SEND_DONE || msg == WM_ENGINE_RECEIVE_DONE;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<Posted> m_posts;
};
