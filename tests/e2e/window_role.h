#pragma once
// Plays the window's part in end-to-end tests: a thread of its own handles every notification
// in the order posted, and on WM_SERIAL_DATA and WM_ENGINE_JOB_ENDED, while connected, runs the
// command dispatch over the port's queue. Connect, Disconnect and Reset run on that thread too,
// as they do on the real window's.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/command_dispatch.h"
#include "engine/transfer_engine.h"
#include "serial/serial_port.h"
#include "tests/support/recording_target.h"

class WindowRole : public NotifyTarget {
public:
    WindowRole();
    // Stops handling; posts that come later are only recorded.
    ~WindowRole() override;

    // Both must outlive the handling (call StopHandling before destroying them).
    void Attach(CSerialPort* pPort, CTransferEngine* pEngine);
    void StopHandling();

    void Post(std::uint32_t msg, std::uintptr_t lParam) override;
    // Runs the action on the window's thread and returns its result.
    bool Call(const std::function<bool()>& action);

    // Every notification posted, as a recording target keeps them.
    RecordingTarget record;

private:
    void Run();
    void OnSerialData();

    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<std::function<void()>> m_tasks;
    bool m_bStopping = false;
    CSerialPort* m_pPort = nullptr;
    std::optional<CCommandDispatch> m_dispatch;
    std::thread m_thread;
};
