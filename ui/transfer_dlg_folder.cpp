// The folder the window serves: chosen at start-up or through the window's menu, shown in the
// status line's tooltip and the menu, and remembered with the port and speed of a connection.
// The engine works in it; the process's own working directory never changes.

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <memory>

#include "base/resource.h"
#include "platform/posix_directory.h"
#include "ui/qt_strings.h"
#include "ui/remembered_settings.h"
#include "ui/transfer_dlg.h"

namespace {

QString ServingText(const QString& folder) {
    return FormatQString(IDS_SERVED_FOLDER, folder.toUtf8().constData());
}

}  // namespace

// A folder that cannot be served leaves the process's current directory served, and says so.
void CTransferDlg::StartServing(const QString& strFolder) {
    if (!strFolder.isEmpty() && ServeFolder(strFolder)) {
        return;
    }
    ServeFolder(QDir::currentPath());
    if (!strFolder.isEmpty()) {
        ShowFolderRefused(strFolder);
    }
}

// The engine reads the folder only while it runs a job, and none can start before the window
// hands it the next command byte, so an idle engine takes the new folder at once.
bool CTransferDlg::ServeFolder(const QString& strFolder) {
    const QFileInfo info(strFolder);
    if (!info.isDir() || !info.isReadable()) {
        return false;
    }
    m_strFolder = QDir::cleanPath(info.absoluteFilePath());
    m_engine.SetDirectory(
        std::make_unique<CPosixDirectory>(QFile::encodeName(m_strFolder).toStdString()));
    UpdateStatusTip();
    return true;
}

void CTransferDlg::UpdateStatusTip() {
    m_statusLine->setToolTip(m_strWholeStatus + QLatin1Char('\n') + ServingText(m_strFolder));
}

void CTransferDlg::ShowFolderRefused(const QString& strFolder) {
    m_showMessage(FormatQString(IDS_NO_SUCH_FOLDER, strFolder.toUtf8().constData(),
                                m_strFolder.toUtf8().constData()));
}

// Asked again after the dialog: the remote machine may have started a request while it was open.
void CTransferDlg::OnServeFolder() {
    const auto refusedWhileBusy = [this] {
        if (m_engine.m_pJob.load() == nullptr) {
            return false;
        }
        m_showMessage(LoadQString(IDS_FOLDER_BUSY));
        return true;
    };
    if (refusedWhileBusy()) {
        return;
    }
    const QString chosen = m_chooseFolder(m_strFolder);
    if (chosen.isEmpty() || refusedWhileBusy()) {
        return;
    }
    if (!ServeFolder(chosen)) {
        ShowFolderRefused(chosen);
    } else if (m_port.m_bRunning) {
        RememberConnection();
    }
}

void CTransferDlg::RememberConnection() {
    SaveRememberedSettings({m_strPort, m_strSpeed, m_strFolder});
}

// The window manager's menu cannot take the About command, so the window's own menu does; the
// served folder's item follows it, with the folder named below it.
void CTransferDlg::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    const QString aboutText = LoadQString(IDS_ABOUTBOX);
    if (!aboutText.isEmpty()) {
        menu.addAction(aboutText, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
    }
    menu.addAction(LoadQString(IDS_SERVE_FOLDER), this, &CTransferDlg::OnServeFolder);
    menu.addAction(ServingText(m_strFolder))->setEnabled(false);
    menu.exec(e->globalPos());
}
