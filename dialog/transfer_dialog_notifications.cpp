// What the window does with each notification of the serial reader and the engine: command
// bytes go to the engine; engine events show in the status line, the title and the bars.

#include <map>
#include <utility>

#include "base/notifications.h"
#include "base/protocol.h"
#include "base/resource.h"
#include "base/string_table.h"
#include "dialog/transfer_dialog_logic.h"

void CTransferDialogLogic::OnNotification(std::uint32_t msg, std::uintptr_t lParam) {
    using Handler = void (CTransferDialogLogic::*)(std::uintptr_t);
    static const std::map<std::uint32_t, Handler> kHandlers{
        {WM_SERIAL_DATA, &CTransferDialogLogic::OnSerialData},
        {WM_ENGINE_SENDING, &CTransferDialogLogic::OnEngineSending},
        {WM_ENGINE_CANT_OPEN, &CTransferDialogLogic::OnEngineCantOpen},
        {WM_ENGINE_NOT_IMAGE, &CTransferDialogLogic::OnEngineNotImage},
        {WM_ENGINE_PROGRESS, &CTransferDialogLogic::OnEngineProgress},
        {WM_ENGINE_SEND_DONE, &CTransferDialogLogic::OnEngineSendDone},
        {WM_ENGINE_BAD_CRC, &CTransferDialogLogic::OnEngineBadCrc},
        {WM_ENGINE_RECEIVING, &CTransferDialogLogic::OnEngineReceiving},
        {WM_ENGINE_FILE_EXISTS, &CTransferDialogLogic::OnEngineFileExists},
        {WM_ENGINE_DISK_FULL, &CTransferDialogLogic::OnEngineDiskFull},
        {WM_ENGINE_RECEIVE_DONE, &CTransferDialogLogic::OnEngineReceiveDone},
        {WM_ENGINE_BAD_HEADER, &CTransferDialogLogic::OnEngineBadHeader},
        {WM_ENGINE_JOB_ENDED, &CTransferDialogLogic::OnEngineJobEnded},
        {WM_SERIAL_LINE_GONE, &CTransferDialogLogic::OnSerialLineGone},
        {WM_NETWORK_EVENT, &CTransferDialogLogic::OnNetworkEvent},
    };
    if (msg != WM_ENGINE_PROGRESS) {
        DrawWaitingProgress();
    }
    const auto it = kHandlers.find(msg);
    if (it != kHandlers.end()) {
        (this->*(it->second))(lParam);
    }
}

// Bytes arrived: hand the queued command to the engine (see CCommandDispatch), only while
// connected. The bars are cleared only when bytes were taken: the notification for the last
// bytes of a transfer can arrive after the job that read them has ended, and must not wipe the
// finished transfer's bars.
void CTransferDialogLogic::OnSerialData(std::uintptr_t /*lParam*/) {
    if (!m_bAcceptCommands) {
        return;
    }
    m_bAcceptCommands = false;
    if (m_dispatch.Dispatch() != CCommandDispatch::Outcome::kNothingTaken) {
        SetBarPositions(0);
    }
    m_bAcceptCommands = m_port.m_bRunning;
    if (m_port.InputEnded() && m_engine.m_pJob.load() == nullptr) {
        m_port.TakeNextCall();
    }
}

// The job slot is clear again: a command that came while the job was finishing is taken now.
void CTransferDialogLogic::OnEngineJobEnded(std::uintptr_t lParam) {
    OnSerialData(lParam);
}

// The device stopped answering. A listening line's caller who stopped sending has been named
// already: what it sent is answered (a job that needs more from it ends at that read), then the
// line waits for the next call, whose end is news again. Elsewhere a job that waits for the
// device can only wait for ever: it ends as Reset ends it, and this notice goes round once more
// behind the job's summary, so the user reads the summary first and this text last. The window
// stays connected until Disconnect.
void CTransferDialogLogic::OnSerialLineGone(std::uintptr_t lParam) {
    const std::optional<NetworkLineName> line = NetworkLine();
    if (line && line->kind == NetworkLineName::Kind::kListen) {
        m_port.EndInput();
        OnSerialData(lParam);
        return;
    }
    if (m_engine.m_pJob.load() != nullptr) {
        m_engine.Reset();
        PostNotification(m_pView->Notifications(), WM_SERIAL_LINE_GONE, lParam);
        return;
    }
    ShowStatus(LoadString(line ? IDS_CONNECTION_CLOSED : IDS_LINE_GONE));
}

void CTransferDialogLogic::OnEngineSending(std::uintptr_t lParam) {
    StartTransfer(lParam, IDS_SENDING);
}

void CTransferDialogLogic::OnEngineReceiving(std::uintptr_t lParam) {
    StartTransfer(lParam, IDS_RECEIVING);
}

// The title is set after the status line's load, so it names the file even if the job has
// already ended.
void CTransferDialogLogic::StartTransfer(std::uintptr_t lParam, int nStatusID) {
    m_strFileName = NotifiedText(lParam);
    ShowStatus(NamedString(nStatusID, m_strFileName));
    m_pView->ShowTitle(LoadString(IDS_APP_TITLE) + " - " + m_strFileName);
}

void CTransferDialogLogic::OnEngineCantOpen(std::uintptr_t) {
    ShowFileError(IDS_CANT_OPEN);
}
void CTransferDialogLogic::OnEngineNotImage(std::uintptr_t) {
    ShowFileError(IDS_NOT_IMAGE);
}
void CTransferDialogLogic::OnEngineFileExists(std::uintptr_t) {
    ShowFileError(IDS_FILE_EXISTS);
}
void CTransferDialogLogic::OnEngineDiskFull(std::uintptr_t) {
    ShowFileError(IDS_DISK_FULL);
}

void CTransferDialogLogic::ShowFileError(int nStatusID) {
    ShowStatus(NamedString(nStatusID, m_strFileName));
}

// p = chunk * sectors per chunk + place in chunk; bar k shows chunk k - 1. Values past the
// last sector would name a bar that does not exist and are ignored.
void CTransferDialogLogic::OnEngineProgress(std::uintptr_t lParam) {
    if (lParam >= static_cast<std::uintptr_t>(protocol::kImageSectors)) {
        return;
    }
    m_nWaitingProgress = static_cast<int>(lParam);
    const int nWaitMs = m_framePacer.WaitBeforeFrame();
    if (nWaitMs == 0) {
        DrawWaitingProgress();
    } else if (!m_bFrameRequested) {
        m_bFrameRequested = true;
        m_pView->RequestFrame(nWaitMs);
    }
}

void CTransferDialogLogic::OnFrame() {
    m_bFrameRequested = false;
    DrawWaitingProgress();
}

// Progress moves its bar and loads the fields, as every load does (the title comes back once
// the engine is idle). Progress that was never drawn may have finished the bars between the
// one drawn last and this one: they are drawn full.
void CTransferDialogLogic::DrawWaitingProgress() {
    if (!m_nWaitingProgress) {
        return;
    }
    const int p = *std::exchange(m_nWaitingProgress, std::nullopt);
    const int bar = p / kBarRange + 1;
    for (int k = m_nDrawnBar; k != 0 && k < bar; ++k) {
        m_pView->ShowBar(k, kBarRange - 1);
    }
    m_pView->ShowBar(bar, p % kBarRange);
    m_nDrawnBar = bar;
    UpdateData();
    m_framePacer.Drew();
}

void CTransferDialogLogic::OnEngineBadCrc(std::uintptr_t lParam) {
    const unsigned track = protocol::TrackOfSectorNumber(lParam);
    const unsigned sector = protocol::SectorOfSectorNumber(lParam);
    ShowStatus(FormatString(IDS_BAD_CRC, track, sector));
}

void CTransferDialogLogic::OnEngineBadHeader(std::uintptr_t) {
    ShowStatus(LoadString(IDS_BAD_HEADER));
}

void CTransferDialogLogic::OnEngineSendDone(std::uintptr_t lParam) {
    ShowSummary(lParam);
}
void CTransferDialogLogic::OnEngineReceiveDone(std::uintptr_t lParam) {
    ShowSummary(lParam);
}

// A summary begins with the name the start notification gave.
void CTransferDialogLogic::ShowSummary(std::uintptr_t lParam) {
    ShowStatus(SplitAfterName(NotifiedText(lParam), m_strFileName));
}

void CTransferDialogLogic::ShowStatus(const NamedText& text) {
    m_strStatus = FitName(text, m_pView->StatusRoom());
    m_strWholeStatus = text.Whole();
    UpdateStatusTip();
    UpdateData();
}

void CTransferDialogLogic::ShowStatus(const std::string& text) {
    ShowStatus(NamedText{text, {}, {}});
}
