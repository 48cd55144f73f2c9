#pragma once
// The program's one window: port and speed boxes, Connect/Disconnect, Reset, a status line and
// five progress bars, one per fifth of a disk image. It owns the serial port and the transfer
// engine, opens and closes the port on the user's word, and shows what the engine reports.

#include <QDialog>
#include <QIcon>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "base/fitted_name.h"
#include "base/message_owner.h"
#include "base/protocol.h"
#include "engine/command_dispatch.h"
#include "engine/transfer_engine.h"
#include "platform/line_device.h"
#include "serial/serial_port.h"
#include "ui/qt_notify_target.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

class CTransferDlg : public QDialog, public MessageOwner {
    Q_OBJECT
public:
    static constexpr int kBars = protocol::kChunks;               // one bar a chunk
    static constexpr int kBarRange = protocol::kSectorsPerChunk;  // a bar runs from 0 to 111
    static constexpr std::uint32_t kQueueSize = 32768;
    static constexpr int kBottomMargin = 10;  // pixels below the lowest visible control

    explicit CTransferDlg(QWidget* pParent = nullptr);
    ~CTransferDlg() override;

    // Takes the port and speed texts and the folder of the start-up (an empty folder: the
    // process's current directory), builds the window from template nIDTemplate and shows it,
    // disconnected, serving that folder.
    bool Create(int nIDTemplate, const std::string& strPort, const std::string& strSpeed,
                const std::string& strFolder = {});

    // A load (false) puts the fields into the controls and shows the connection state; a save
    // (true) takes the boxes' texts into the fields.
    void UpdateData(bool bSaveAndValidate);

    // User actions.
    void OnConnect();
    void OnSelChangeSpeed();
    void OnSelChangePort();
    void OnEditChangePort();
    void OnKillFocusPort();
    void OnOK();
    void OnCancel();
    void OnClose();
    void OnSysCommand(int nID);
    // "Serve folder…" in the window's menu: asks for a folder and serves it from the next request
    // of the remote machine on; refused while a request runs.
    void OnServeFolder();

    // Notifications from the reader and the engine; each takes the message's lParam.
    void OnSerialData(std::uintptr_t lParam);
    void OnEngineSending(std::uintptr_t lParam);
    void OnEngineCantOpen(std::uintptr_t lParam);
    void OnEngineNotImage(std::uintptr_t lParam);
    void OnEngineProgress(std::uintptr_t lParam);
    void OnEngineSendDone(std::uintptr_t lParam);
    void OnEngineBadCrc(std::uintptr_t lParam);
    void OnEngineReceiving(std::uintptr_t lParam);
    void OnEngineFileExists(std::uintptr_t lParam);
    void OnEngineDiskFull(std::uintptr_t lParam);
    void OnEngineReceiveDone(std::uintptr_t lParam);
    void OnEngineBadHeader(std::uintptr_t lParam);
    void OnEngineJobEnded(std::uintptr_t lParam);
    void OnSerialLineGone(std::uintptr_t lParam);

    // Shows a port error; m_showMessage does the showing (a modal box unless a test replaces it).
    void ShowMessage(const std::string& text) override;

private:
    // Both worker threads post here until the engine and the port are gone, so it is declared
    // (and therefore destroyed) before them.
    QtNotifyTarget m_notifyTarget{this};

public:
    QPushButton* m_btnConnect = nullptr;
    QString m_strStatus;
    QString m_strPort;
    QString m_strSpeed;
    QProgressBar* m_progress[kBars + 1] = {};  // 1..5 are the bars; 0 stays unused
    QIcon m_hIcon;
    bool m_bClosing = false;
    // A serial port, or a network line when the port box names one (socket://, rfc2217://,
    // listen://).
    CSerialPort m_port{MakeLineDevice(nullptr)};
    CTransferEngine m_engine{&m_port};
    CCommandDispatch m_dispatch{&m_engine, &m_port};
    bool m_bAcceptCommands = false;
    QString m_strFileName;
    bool m_bPortEdited = false;
    std::function<void(const QString&)> m_showMessage;
    // The folder the remote machine's requests are served from, as an absolute path.
    QString m_strFolder;
    // Asks the user for a folder, starting at the one given; empty when the user cancels. A
    // standard folder dialog unless a test replaces it.
    std::function<QString(const QString&)> m_chooseFolder;

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void reject() override;

private:
    void CreateControls();
    void OnInitDialog();
    void DoDataExchange(bool bSave);
    void ShowConnectionState();
    void FitWindowBottom();
    void Reconnect();
    bool OpenPort();
    void OnReset();
    void StartServing(const QString& strFolder);
    bool ServeFolder(const QString& strFolder);
    void ShowFolderRefused(const QString& strFolder);
    void RememberConnection();
    void SetBarPositions(int nPos);
    void StartTransfer(std::uintptr_t lParam, int nStatusID);
    void ShowFileError(int nStatusID);
    void ShowSummary(std::uintptr_t lParam);
    // Puts the text into the status line, its name shortened as much as the line needs, and
    // the whole text into the line's tooltip.
    void ShowStatus(const NamedText& text);
    void ShowStatus(const QString& text);
    // The tooltip: the whole status text, then the folder being served.
    void UpdateStatusTip();
    void DispatchNotification(std::uint32_t msg, std::uintptr_t lParam);
    void OnFocusChanged(QWidget* pOld, QWidget* pNow);
    void DestroyWindow();

    QComboBox* m_portBox = nullptr;
    QComboBox* m_speedBox = nullptr;
    QLabel* m_statusLine = nullptr;
    // The status text with its name whole, as the tooltip shows it.
    QString m_strWholeStatus;
    QPushButton* m_btnReset = nullptr;
    QMetaObject::Connection m_focusConnection;
};
