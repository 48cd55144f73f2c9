#include "dialog/transfer_dialog_logic.h"

#include "base/lenient_number.h"
#include "base/resource.h"
#include "base/string_table.h"
#include "net/network_line_name.h"

namespace {

// Shows the window's wait cursor for as long as it lives.
class WaitCursor {
public:
    explicit WaitCursor(DialogView* pView) : m_pView(pView) { m_pView->BeginWaitCursor(); }
    ~WaitCursor() { m_pView->EndWaitCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    DialogView* m_pView;
};

}  // namespace

std::vector<std::string> SpeedChoices() {
    std::vector<std::string> rates;
    for (const RateEntry& entry : g_rateTable) {
        rates.push_back(std::to_string(entry.nRate));
    }
    return rates;
}

CTransferDialogLogic::CTransferDialogLogic(DialogView* pView, SettingsStore* pSettings)
    : m_notes(pView->Notifications()),
      m_engineNotifications(pView->Notifications()),
      m_pView(pView),
      m_pSettings(pSettings) {
    m_port.Init(kQueueSize);
    m_port.m_hWndNotify = m_pView->Notifications();
    m_port.m_nNotifyMsg = WM_SERIAL_DATA;
    m_engine.m_hWndNotify = &m_engineNotifications;
}

// The engine's worker and the port's reader end before the view's notification target goes.
CTransferDialogLogic::~CTransferDialogLogic() = default;

void CTransferDialogLogic::OnInitDialog(const std::string& strPort, const std::string& strSpeed,
                                        const std::string& strFolder) {
    m_strPort = strPort;
    m_strSpeed = strSpeed;
    m_framePacer.SetFrameRate(m_pView->RefreshRate());
    m_engineNotifications.SetStepsPerChange(m_pView->BarStepsPerChange());
    SetBarPositions(0);
    ShowStatus(LoadString(IDS_READY));
    StartServing(strFolder);
}

void CTransferDialogLogic::UpdateData() {
    // The field holds the supported rate the port will use.
    m_strSpeed = std::to_string(RateToValue(LookupRate(ReadLeadingNumber(m_strSpeed))));
    m_pView->ShowStatus(m_strStatus);
    m_pView->ShowPortAndSpeed(m_strPort, m_strSpeed);
    ShowConnectionState();
    UpdateStatusTip();
}

void CTransferDialogLogic::ShowConnectionState() {
    const bool bConnected = m_port.m_bRunning;
    m_bAcceptCommands = bConnected;
    m_pView->ShowConnectionState(bConnected, LoadString(bConnected ? IDS_DISCONNECT : IDS_CONNECT));
    if (m_engine.m_pJob.load() == nullptr) {
        m_pView->ShowTitle(LoadString(IDS_APP_TITLE));
    }
}

// What a successful open used is what the next start begins with.
bool CTransferDialogLogic::OpenPort() {
    const WaitCursor wait(m_pView);
    m_strCaller.clear();
    const std::int32_t speed = ReadLeadingNumber(m_strSpeed);
    const bool ok = IsNetworkLineName(m_strPort) ? m_port.Open(m_strPort, speed)
                                                 : m_port.Open(ReadLeadingNumber(m_strPort), speed);
    if (ok) {
        RememberConnection();
    }
    return ok;
}

void CTransferDialogLogic::OnConnect() {
    const bool ok = m_port.m_bRunning ? m_port.Close() : OpenPort();
    if (!ok) {
        m_port.ReportError(m_pView);
    }
    UpdateData();
}

// A new port or speed while connected: the line closes and opens again with it.
void CTransferDialogLogic::Reconnect() {
    if (m_port.m_bRunning) {
        m_port.Close();
        if (!OpenPort()) {
            m_port.ReportError(m_pView);
        }
    }
    UpdateData();
}

// A toolkit may report a choice of the entry already in use as well; only a new one changes
// anything.
void CTransferDialogLogic::OnSelChangeSpeed(const std::string& chosen) {
    if (chosen == m_strSpeed) {
        return;
    }
    m_strSpeed = chosen;
    Reconnect();
}

void CTransferDialogLogic::OnSelChangePort(const std::string& chosen) {
    if (chosen == m_strPort) {
        return;
    }
    m_strPort = chosen;
    Reconnect();
}

void CTransferDialogLogic::OnEditChangePort() {
    m_bPortEdited = true;
}

// Leaving the port box takes what was typed there, once it has been edited.
void CTransferDialogLogic::OnKillFocusPort(const std::string& typed) {
    if (m_bPortEdited) {
        m_strPort = typed;
        Reconnect();
    }
}

void CTransferDialogLogic::OnReset() {
    ShowStatus(LoadString(IDS_READY));
    m_engine.Reset();
    // The line starts afresh: what arrived before the Reset is forgotten, so the next byte
    // looked at is the first one sent after it.
    m_port.DiscardInput();
    SetBarPositions(0);
}

void CTransferDialogLogic::SetBarPositions(int nPos) {
    // Progress of the transfer before is not drawn over the bars set now.
    m_nWaitingProgress.reset();
    m_nDrawnBar = 0;
    for (int k = 1; k <= kBars; ++k) {
        m_pView->ShowBar(k, nPos);
    }
}

void CTransferDialogLogic::OnOK() {
    if (m_bClosing) {
        m_pView->DestroyWindow();
    }
}

void CTransferDialogLogic::OnCancel() {
    if (m_bClosing) {
        m_pView->DestroyWindow();
    } else {
        OnReset();
    }
}

void CTransferDialogLogic::OnClose() {
    m_bClosing = true;
    OnCancel();
}
