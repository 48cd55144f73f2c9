#pragma once
// The posting of notifications to the Win32 window: each goes into the window's message queue
// as one private message (kNotificationMessage) carrying the notification's number in wParam and
// its lParam unchanged, so the dialog manager's own WM_USER messages (DM_SETDEFID is WM_USER+1)
// never meet the engine's. PostMessage never waits; a window that is gone takes nothing.

#include <atomic>

#include "ui_win32/win32_api.h"

class CWin32NotifyTarget : public NotifyTarget {
public:
    static constexpr UINT kNotificationMessage = WM_APP + 1;

    // The window the notifications go to, from its creation on; null takes none.
    void SetWindow(HWND hWnd) { m_hWnd.store(hWnd); }
    void Post(std::uint32_t msg, std::uintptr_t lParam) override {
        // A null window would make PostMessage post to the calling thread itself.
        if (const HWND hWnd = m_hWnd.load(); hWnd != nullptr) {
            PostMessageW(hWnd, kNotificationMessage, msg, static_cast<LPARAM>(lParam));
        }
    }

private:
    std::atomic<HWND> m_hWnd{nullptr};
};
