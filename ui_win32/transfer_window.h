#pragma once
// The program's window on Windows: the dialog of template IDD_TRANSFER_DIALOG in the system's
// own controls. It draws what the dialog logic tells it and forwards the user's actions to it;
// the logic decides everything else. Keyboard: Alt+C connects (the button's mnemonic), Esc
// resets, Enter does what the logic says (nothing); the message loop passes each message through
// IsDialogMessage (Handle()). The system menu has "About Orvendel...", "Network line…",
// "Serve folder…" and a note naming the folder served.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialog/dialog_view.h"
#include "ui_win32/port_box.h"
#include "ui_win32/status_room.h"
#include "ui_win32/status_tip.h"
#include "ui_win32/win32_notify_target.h"

class CTransferDialogLogic;

// What the window starts with: the port, speed and folder of the start-up.
struct WindowStartup {
    std::string strPort;
    std::string strSpeed;
    std::string strFolder;
};

class CWin32TransferWindow : public DialogView {
public:
    CWin32TransferWindow() = default;
    ~CWin32TransferWindow() override;
    CWin32TransferWindow(const CWin32TransferWindow&) = delete;
    CWin32TransferWindow& operator=(const CWin32TransferWindow&) = delete;

    // Creates the window, shown, and hands the start-up to the logic while the dialog
    // initialises. False when the window cannot be made.
    bool Create(CTransferDialogLogic* pLogic, const WindowStartup& startup);
    // The window, for the message loop's IsDialogMessage; null once destroyed.
    HWND Handle() const { return m_hWnd; }

    void ShowPortAndSpeed(const std::string& port, const std::string& speed) override;
    void ShowStatus(const std::string& text) override;
    void ShowStatusTip(const std::string& tip) override;
    void ShowTitle(const std::string& title) override;
    void ShowBar(int k, int nPos) override;
    void ShowConnectionState(bool bConnected, const std::string& buttonText) override;
    void ShowMessage(const std::string& text) override;
    std::string ChooseFolder(const std::string& strFolder) override;
    std::optional<NetworkLineChoice> ChooseNetworkLine(const NetworkLineChoice& shown,
                                                       const NetworkLineWords& words) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    double RefreshRate() const override;
    // The system's bar is wider in pixels than its range: every step moves its fill.
    int BarStepsPerChange() const override { return 1; }
    void RequestFrame(int nDelayMs) override;
    const TextRoom& StatusRoom() const override { return m_statusRoom; }
    NotifyTarget* Notifications() override { return &m_notifyTarget; }
    void DestroyWindow() override;

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();
    void OnCommand(int nID, int nCode);
    void OnPortBoxCommand(int nCode);
    // True when the command was the window's own; the others get the default handling.
    bool OnSysCommand(WPARAM nID);
    void AddSystemMenuItems();
    void FillLists();
    HWND Control(int nID) const { return GetDlgItem(m_hWnd, nID); }

    CTransferDialogLogic* m_pLogic = nullptr;
    WindowStartup m_startup;
    HWND m_hWnd = nullptr;
    HICON m_hIcon = nullptr;
    HICON m_hSmallIcon = nullptr;
    HCURSOR m_hOldCursor = nullptr;
    // The template's height in dialog units.
    int m_nTemplateHeight = 0;
    CPortBox m_portBox;
    std::vector<std::string> m_speeds;
    // Set while the window itself changes the port box, whose edit then reports no typing.
    bool m_bSettingPortBox = false;
    // Set once the window is being destroyed.
    bool m_bDestroying = false;
    CWin32StatusRoom m_statusRoom;
    CStatusTip m_statusTip;
    CWin32NotifyTarget m_notifyTarget;
};
