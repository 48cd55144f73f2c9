// What the window does with each notification of the serial reader and the engine: command
// bytes go to the engine; engine events show in the status line, the title and the bars.

#include <QEvent>
#include <QFile>
#include <QProgressBar>
#include <map>

#include "base/protocol.h"
#include "base/resource.h"
#include "ui/qt_strings.h"
#include "ui/status_room.h"
#include "ui/transfer_dlg.h"

namespace {

// The engine's texts arrive by address and are copied at once. A name served from the folder
// is spelt as the file system spells it, so it is decoded the way the system encodes file names.
QString TextAt(std::uintptr_t lParam) {
    return lParam == 0 ? QString() : QFile::decodeName(reinterpret_cast<const char*>(lParam));
}

}  // namespace

bool CTransferDlg::event(QEvent* e) {
    if (e->type() == NotificationEvent::EventType()) {
        const auto* notification = static_cast<const NotificationEvent*>(e);
        DispatchNotification(notification->m_msg, notification->m_lParam);
        return true;
    }
    return QDialog::event(e);
}

void CTransferDlg::DispatchNotification(std::uint32_t msg, std::uintptr_t lParam) {
    using Handler = void (CTransferDlg::*)(std::uintptr_t);
    static const std::map<std::uint32_t, Handler> kHandlers{
        {WM_SERIAL_DATA, &CTransferDlg::OnSerialData},
        {WM_ENGINE_SENDING, &CTransferDlg::OnEngineSending},
        {WM_ENGINE_CANT_OPEN, &CTransferDlg::OnEngineCantOpen},
        {WM_ENGINE_NOT_IMAGE, &CTransferDlg::OnEngineNotImage},
        {WM_ENGINE_PROGRESS, &CTransferDlg::OnEngineProgress},
        {WM_ENGINE_SEND_DONE, &CTransferDlg::OnEngineSendDone},
        {WM_ENGINE_BAD_CRC, &CTransferDlg::OnEngineBadCrc},
        {WM_ENGINE_RECEIVING, &CTransferDlg::OnEngineReceiving},
        {WM_ENGINE_FILE_EXISTS, &CTransferDlg::OnEngineFileExists},
        {WM_ENGINE_DISK_FULL, &CTransferDlg::OnEngineDiskFull},
        {WM_ENGINE_RECEIVE_DONE, &CTransferDlg::OnEngineReceiveDone},
        {WM_ENGINE_BAD_HEADER, &CTransferDlg::OnEngineBadHeader},
        {WM_ENGINE_JOB_ENDED, &CTransferDlg::OnEngineJobEnded},
        {WM_SERIAL_LINE_GONE, &CTransferDlg::OnSerialLineGone},
    };
    const auto it = kHandlers.find(msg);
    if (it != kHandlers.end()) {
        (this->*(it->second))(lParam);
    }
}

// Bytes arrived: hand the queued command to the engine (see CCommandDispatch), only while
// connected. The bars are cleared only when bytes were taken: the notification for the last
// bytes of a transfer can arrive after the job that read them has ended, and must not wipe the
// finished transfer's bars.
void CTransferDlg::OnSerialData(std::uintptr_t /*lParam*/) {
    if (!m_bAcceptCommands) {
        return;
    }
    m_bAcceptCommands = false;
    if (m_dispatch.Dispatch() != CCommandDispatch::Outcome::kNothingTaken) {
        SetBarPositions(0);
    }
    m_bAcceptCommands = m_port.m_bRunning;
}

// The job slot is clear again: a command that came while the job was finishing is taken now.
void CTransferDlg::OnEngineJobEnded(std::uintptr_t lParam) {
    OnSerialData(lParam);
}

// The device stopped answering. A job that waits for it can only wait for ever: it ends as
// Reset ends it, and this notice goes round once more behind the job's summary, so the user
// reads the summary first and this text last. The window stays connected until Disconnect.
void CTransferDlg::OnSerialLineGone(std::uintptr_t lParam) {
    if (m_engine.m_pJob.load() != nullptr) {
        m_engine.Reset();
        m_notifyTarget.Post(WM_SERIAL_LINE_GONE, lParam);
        return;
    }
    ShowStatus(LoadQString(IDS_LINE_GONE));
}

void CTransferDlg::OnEngineSending(std::uintptr_t lParam) {
    StartTransfer(lParam, IDS_SENDING);
}

void CTransferDlg::OnEngineReceiving(std::uintptr_t lParam) {
    StartTransfer(lParam, IDS_RECEIVING);
}

// The title is set after the load, so it names the file even if the job has already ended.
void CTransferDlg::StartTransfer(std::uintptr_t lParam, int nStatusID) {
    m_strFileName = TextAt(lParam);
    ShowStatus(NamedString(nStatusID, m_strFileName.toStdString()));
    setWindowTitle(LoadQString(IDS_APP_TITLE) + QStringLiteral(" - ") + m_strFileName);
}

void CTransferDlg::OnEngineCantOpen(std::uintptr_t) {
    ShowFileError(IDS_CANT_OPEN);
}
void CTransferDlg::OnEngineNotImage(std::uintptr_t) {
    ShowFileError(IDS_NOT_IMAGE);
}
void CTransferDlg::OnEngineFileExists(std::uintptr_t) {
    ShowFileError(IDS_FILE_EXISTS);
}
void CTransferDlg::OnEngineDiskFull(std::uintptr_t) {
    ShowFileError(IDS_DISK_FULL);
}

void CTransferDlg::ShowFileError(int nStatusID) {
    ShowStatus(NamedString(nStatusID, m_strFileName.toStdString()));
}

// p = chunk * sectors per chunk + place in chunk; bar k shows chunk k - 1. Values past the
// last sector would name a bar that does not exist and are ignored.
void CTransferDlg::OnEngineProgress(std::uintptr_t lParam) {
    if (lParam >= static_cast<std::uintptr_t>(protocol::kImageSectors)) {
        return;
    }
    const int p = static_cast<int>(lParam);
    m_progress[p / kBarRange + 1]->setValue(p % kBarRange);
    UpdateData(false);
}

void CTransferDlg::OnEngineBadCrc(std::uintptr_t lParam) {
    const unsigned track = protocol::TrackOfSectorNumber(lParam);
    const unsigned sector = protocol::SectorOfSectorNumber(lParam);
    ShowStatus(FormatQString(IDS_BAD_CRC, track, sector));
}

void CTransferDlg::OnEngineBadHeader(std::uintptr_t) {
    ShowStatus(LoadQString(IDS_BAD_HEADER));
}

void CTransferDlg::OnEngineSendDone(std::uintptr_t lParam) {
    ShowSummary(lParam);
}
void CTransferDlg::OnEngineReceiveDone(std::uintptr_t lParam) {
    ShowSummary(lParam);
}

// A summary begins with the name the start notification gave.
void CTransferDlg::ShowSummary(std::uintptr_t lParam) {
    ShowStatus(SplitAfterName(TextAt(lParam).toStdString(), m_strFileName.toStdString()));
}

void CTransferDlg::ShowStatus(const NamedText& text) {
    m_strStatus = QString::fromStdString(FitName(text, CStatusRoom(m_statusLine)));
    m_strWholeStatus = QString::fromStdString(text.Whole());
    UpdateStatusTip();
    UpdateData(false);
}

void CTransferDlg::ShowStatus(const QString& text) {
    ShowStatus(NamedText{text.toStdString(), {}, {}});
}
