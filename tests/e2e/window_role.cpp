/*
 * Other threads append tasks to one queue, and the loop thread runs them one at a time in order.
 * The mutex guards the queue and the stop flag but is released while a task runs, so a task may
 * itself post. The port and the dispatch are set by a task too, which keeps them on that thread.
 */
#include "tests/e2e/window_role.h"

#include <future>

WindowRole::WindowRole() : m_thread([this] { Run(); }) {}

WindowRole::~WindowRole() {
    StopHandling();
}

void WindowRole::Attach(CSerialPort* pPort, CTransferEngine* pEngine) {
    Call([=, this] {
        m_pPort = pPort;
        m_dispatch.emplace(pEngine, pPort);
        return true;
    });
}

void WindowRole::StopHandling() {
    {
        std::lock_guard lock(m_mutex);
        m_bStopping = true;
    }
    m_cond.notify_one();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void WindowRole::Post(std::uint32_t msg, std::uintptr_t lParam) {
    record.Post(msg, lParam);
    if (msg != WM_SERIAL_DATA && msg != WM_ENGINE_JOB_ENDED) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_tasks.emplace_back([this] { OnSerialData(); });
    }
    m_cond.notify_one();
}

// Blocks until the loop has run the task, so the queued lambda may refer to a local; called on the
// loop's own thread it would wait forever.
bool WindowRole::Call(const std::function<bool()>& action) {
    std::packaged_task<bool()> task(action);
    std::future<bool> result = task.get_future();
    {
        std::lock_guard lock(m_mutex);
        m_tasks.emplace_back([&task] { task(); });
    }
    m_cond.notify_one();
    return result.get();
}

void WindowRole::Run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_cond.wait(lock, [this] { return m_bStopping || !m_tasks.empty(); });
            // The flag is looked at before the queue, so tasks still waiting at a stop are
            // dropped.
            if (m_bStopping) {
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

void WindowRole::OnSerialData() {
    if (m_pPort == nullptr || !m_pPort->m_bRunning) {
        return;
    }
    m_dispatch->Dispatch();
}
