#pragma once
// The program's one window drawn with Qt: port and speed boxes, Connect/Disconnect, Reset, a
// status line and five progress bars, one per fifth of a disk image. What it shows and does is
// decided by its logic (dialog/transfer_dialog_logic.h), which owns the serial port and the
// transfer engine; the window forwards the user's actions to it and draws what it is told.

#include <QDialog>
#include <QIcon>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "dialog/dialog_view.h"
#include "dialog/transfer_dialog_logic.h"
#include "ui/qt_notify_target.h"
#include "ui/qt_settings_store.h"
#include "ui/status_room.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

class CTransferDlg : public QDialog, public DialogView {
    Q_OBJECT
public:
    static constexpr int kBars = CTransferDialogLogic::kBars;
    static constexpr int kBottomMargin = 10;  // pixels below the lowest visible control

    explicit CTransferDlg(QWidget* pParent = nullptr);
    ~CTransferDlg() override;

    // Takes the port and speed texts and the folder of the start-up (an empty folder: the
    // process's current directory), builds the window from template nIDTemplate and shows it,
    // disconnected, serving that folder.
    bool Create(int nIDTemplate, const std::string& strPort, const std::string& strSpeed,
                const std::string& strFolder = {});

    void OnSysCommand(int nID);

    // What the logic has the window draw and ask.
    void ShowPortAndSpeed(const std::string& port, const std::string& speed) override;
    void ShowStatus(const std::string& text) override;
    void ShowStatusTip(const std::string& tip) override;
    void ShowTitle(const std::string& title) override;
    void ShowBar(int k, int nPos) override;
    void ShowConnectionState(bool bConnected, const std::string& buttonText) override;
    // A modal box unless a test replaces m_showMessage.
    void ShowMessage(const std::string& text) override;
    // A standard folder dialog unless a test replaces m_chooseFolder.
    std::string ChooseFolder(const std::string& strFolder) override;
    std::optional<NetworkLineChoice> ChooseNetworkLine(const NetworkLineChoice& shown,
                                                       const NetworkLineWords& words) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    double RefreshRate() const override;
    int BarStepsPerChange() const override;
    void RequestFrame(int nDelayMs) override;
    const TextRoom& StatusRoom() const override;
    NotifyTarget* Notifications() override;
    void DestroyWindow() override;

private:
    // Both worker threads post here until the logic's engine and port are gone, so it is
    // declared (and therefore destroyed) before the logic.
    QtNotifyTarget m_notifyTarget{this};
    QtSettingsStore m_settings;

public:
    QPushButton* m_btnConnect = nullptr;
    QProgressBar* m_progress[kBars + 1] = {};  // 1..5 are the bars; 0 stays unused
    QIcon m_hIcon;
    std::function<void(const QString&)> m_showMessage;
    // Asks the user for a folder, starting at the one given; empty when the user cancels.
    std::function<QString(const QString&)> m_chooseFolder;
    CTransferDialogLogic m_logic{this, &m_settings};

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void reject() override;

private:
    void CreateControls();
    void OnInitDialog();
    void FitWindowBottom();
    void OnFocusChanged(QWidget* pOld, QWidget* pNow);

    QComboBox* m_portBox = nullptr;
    QComboBox* m_speedBox = nullptr;
    QLabel* m_statusLine = nullptr;
    std::unique_ptr<CStatusRoom> m_statusRoom;
    QPushButton* m_btnReset = nullptr;
    bool m_bConnected = false;
    QMetaObject::Connection m_focusConnection;
};
