#pragma once
// What the program's one window decides, for every toolkit that draws it: connecting and
// disconnecting, the port and speed rules, the served folder, what each notification of the
// serial reader and the engine shows (status line, title, the five bars, the summary), handing
// command bytes to the engine, what is remembered when, and Reset. It owns the serial
// port and the transfer engine; the window (a DialogView) forwards the user's actions here and
// draws what it is told. Every call comes on the window's thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/fitted_name.h"
#include "base/protocol.h"
#include "dialog/dialog_view.h"
#include "dialog/frame_pacer.h"
#include "dialog/progress_coalescer.h"
#include "dialog/settings_store.h"
#include "engine/command_dispatch.h"
#include "engine/transfer_engine.h"
#include "net/line_device.h"
#include "net/network_line_name.h"
#include "serial/network_notes.h"
#include "serial/serial_port.h"

class CTransferDialogLogic {
public:
    static constexpr int kBars = protocol::kChunks;               // one bar a chunk
    static constexpr int kBarRange = protocol::kSectorsPerChunk;  // a bar runs from 0 to 111
    static constexpr std::uint32_t kQueueSize = 32768;

    // Both must outlive the logic; the view's notification target too.
    CTransferDialogLogic(DialogView* pView, SettingsStore* pSettings);
    ~CTransferDialogLogic();
    CTransferDialogLogic(const CTransferDialogLogic&) = delete;
    CTransferDialogLogic& operator=(const CTransferDialogLogic&) = delete;

    // Takes the start-up's port, speed and folder (an empty folder: the process's current
    // directory), readies the port and shows the window disconnected, "Ready", serving that
    // folder; a folder that cannot be served is said so, and the current directory is served.
    void OnInitDialog(const std::string& strPort, const std::string& strSpeed,
                      const std::string& strFolder);

    // Shows the fields: the port and speed boxes (the speed made a supported rate), the status
    // line, the connection state and, while no job runs, the plain title.
    void UpdateData();

    // User actions; each box's action carries the box's text.
    void OnConnect();
    void OnSelChangeSpeed(const std::string& chosen);
    void OnSelChangePort(const std::string& chosen);
    void OnEditChangePort();
    void OnKillFocusPort(const std::string& typed);
    void OnOK();      // Enter
    void OnCancel();  // Esc and the Reset button
    void OnClose();   // the close box
    // "Serve folder…": asks for a folder and serves it from the next request of the remote
    // machine on; refused while a request runs.
    void OnServeFolder();
    // "Network line…": asks for a serial server's URL or an address to listen on, starting from
    // the line the port box names; what fits takes the port box's place as a typed port does.
    // What does not fit is said, and the dialog asked again with the user's fields.
    void OnNetworkLine();

    // The frame the view was asked for (DialogView::RequestFrame) is due: the latest progress is
    // drawn.
    void OnFrame();

    // The one entry of the notifications the view delivers; the handlers below by number. A
    // progress notification is drawn at most once a frame; any other first draws the progress
    // still waiting, so that everything shows in the order it came.
    void OnNotification(std::uint32_t msg, std::uintptr_t lParam);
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
    void OnNetworkEvent(std::uintptr_t lParam);

    // "Serving <folder>": the tooltip's second line, and the window menu's note below its
    // "Serve folder…" item.
    std::string ServingText() const;
    // What the USB adapter of the open port costs and how to make it fast, when its latency
    // timer is long: the tooltip's last line and the window menu's note below the folder's;
    // empty otherwise.
    std::string AdapterNote() const;
    // The open network line for the tooltip's third line: its URL, or the listening address
    // with the caller's while a call is live; empty for a serial port or a closed line.
    std::string NetworkLineText() const;

    // What the window shows and holds. The status text as fitted; the port and speed as the
    // boxes show them; the folder served, absolute, UTF-8.
    std::string m_strStatus;
    std::string m_strPort;
    std::string m_strSpeed;
    std::string m_strFolder;
    std::string m_strFileName;  // of the transfer running or last run
    bool m_bClosing = false;
    bool m_bAcceptCommands = false;
    bool m_bPortEdited = false;

    // The network line's callers, refusals and telnet mismatches, in the server's words.
    CNetworkNotes m_notes;
    // The caller of a listening line while the call is live.
    std::string m_strCaller;
    // The engine's notifications on their way to the window: progress that no bar would show is
    // held back.
    CProgressCoalescer m_engineNotifications;
    // A serial port, or a network line when the port box names one (socket://, rfc2217://,
    // listen://). Declared after the view's notification target exists, destroyed before it.
    CSerialPort m_port{MakeLineDevice(&m_notes)};
    CTransferEngine m_engine{&m_port};
    CCommandDispatch m_dispatch{&m_engine, &m_port};
    // Paces the drawing of progress to the screen's rate (tests set its clock).
    CFramePacer m_framePacer;

private:
    void ShowConnectionState();
    void Reconnect();
    bool OpenPort();
    void OnReset();
    void StartServing(const std::string& strFolder);
    bool ServeFolder(const std::string& strFolder);
    void ShowFolderRefused(const std::string& strFolder);
    bool RefusedWhileBusy();
    void RememberConnection();
    void SetBarPositions(int nPos);
    // Draws the progress waiting for a frame, if any.
    void DrawWaitingProgress();
    void StartTransfer(std::uintptr_t lParam, int nStatusID);
    void ShowFileError(int nStatusID);
    void ShowSummary(std::uintptr_t lParam);
    // Puts the text into the status line, its name shortened as much as the line needs, and
    // the whole text into the line's tooltip.
    void ShowStatus(const NamedText& text);
    void ShowStatus(const std::string& text);
    void UpdateStatusTip();
    // The network line the port box names; nullopt for a serial port.
    std::optional<NetworkLineName> NetworkLine() const;

    DialogView* const m_pView;
    SettingsStore* const m_pSettings;
    // The status text with its name whole, as the tooltip shows it.
    std::string m_strWholeStatus;
    // The latest progress value not yet drawn, and whether a frame has been asked for.
    std::optional<int> m_nWaitingProgress;
    bool m_bFrameRequested = false;
    // The bar that progress moved last; 0 since the bars were set.
    int m_nDrawnBar = 0;
};

// The speed box's entries: every rate the port supports, slowest first.
std::vector<std::string> SpeedChoices();
