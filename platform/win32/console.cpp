#include <windows.h>

#include <io.h>
#include <atomic>
#include <cstdio>

#include "platform/console.h"

bool StandardOutputIsTerminal() {
    return _isatty(_fileno(stdout)) != 0;
}

// The console's control handler. Windows calls it on a thread of its own; for Ctrl-C and
// Ctrl-Break the program goes on, but once the handler returns from a close, log-off or shut-down
// the system ends the process, so the handler waits until the program has finished with its port.
class CStopRequests::Watch {
public:
    explicit Watch(CStopRequests* pOwner)
        : m_finished(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        s_pOwner = pOwner;
        s_finished = m_finished;
        SetConsoleCtrlHandler(Handler, TRUE);
    }

    ~Watch() {
        SetEvent(m_finished);
        SetConsoleCtrlHandler(Handler, FALSE);
    }

private:
    static BOOL WINAPI Handler(DWORD type) {
        switch (type) {
            case CTRL_C_EVENT:
            case CTRL_BREAK_EVENT:
                s_pOwner.load()->Deliver();
                return TRUE;
            case CTRL_CLOSE_EVENT:
            case CTRL_LOGOFF_EVENT:
            case CTRL_SHUTDOWN_EVENT:
                s_pOwner.load()->Deliver();
                WaitForSingleObject(s_finished.load(), kCloseGraceMs);
                return TRUE;
            default:
                return FALSE;
        }
    }

    // Windows allows a closing console's handler five seconds.
    static constexpr DWORD kCloseGraceMs = 4500;
    static inline std::atomic<CStopRequests*> s_pOwner{nullptr};
    static inline std::atomic<HANDLE> s_finished{nullptr};
    HANDLE m_finished;
};

CStopRequests::CStopRequests() : m_watch(std::make_unique<Watch>(this)) {}

CStopRequests::~CStopRequests() = default;
