/*
 * Reads the start settings, creates the dialog with them and runs Qt's event loop; a failed
 * creation gives exit code 1.
 */
#include "app/transfer_app.h"

#include "app/startup_settings.h"
#include "base/resource.h"
#include "ui/qt_settings_store.h"
#include "ui/transfer_dlg.h"

// QApplication keeps a reference to its argc, so m_qtArgc is a member declared before m_app and
// outlives it.
CTransferApp::CTransferApp(int argc, char** argv)
    : m_argc(argc), m_argv(argv), m_app(m_qtArgc, argv) {
    // The program ends when its window is destroyed, not when the last window hides.
    QApplication::setQuitOnLastWindowClosed(false);
}

bool CTransferApp::InitInstance() {
    const RememberedSettings start = ReadStartupSettings(m_argc, m_argv, QtSettingsStore());

    m_pMainWnd = new CTransferDlg(nullptr);
    // With quitting on the last closed window turned off, this connection is what ends exec().
    QObject::connect(m_pMainWnd, &QObject::destroyed, &m_app, &QCoreApplication::quit);
    return m_pMainWnd->Create(IDD_TRANSFER_DIALOG, start.strPort, start.strSpeed, start.strFolder);
}

int CTransferApp::Run() {
    if (!InitInstance()) {
        return 1;
    }
    QApplication::exec();
    return 0;
}
