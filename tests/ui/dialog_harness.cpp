/*
 * Sets up a separate environment for one window and drives it from the test's thread. The
 * constructor redirects the settings before Start reads them and creates the window, and
 * ClickConnect needs that window. Write and Read work at the far end of the line, and Read keeps
 * the window's events running while it waits.
 */
#include "tests/ui/dialog_harness.h"

#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <cstdlib>

#include "app/startup_settings.h"
#include "ui/qt_settings_store.h"

DialogHarness::DialogHarness(const QString& settingsFolder) : m_previousDir(QDir::currentPath()) {
    const QString settingsPath = settingsFolder.isEmpty() ? QtPath(m_settingsDir) : settingsFolder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsPath);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsPath);
    OpenFarEnd();
    setenv("ORVENDEL_COM1", m_pty->SlavePath().c_str(), 1);
    QDir::setCurrent(QtPath(m_dir));
}

void DialogHarness::OpenFarEnd() {
    std::string error;
    m_pty = PseudoTerminal::Open(&error);
    if (!m_pty) {
        qFatal("cannot open a pseudo-terminal: %s", error.c_str());
    }
}

DialogHarness::~DialogHarness() {
    // The window goes first, while the m_messages its callback writes to still exists. If the
    // window is already gone, the QPointer gives null and delete does nothing. The old directory
    // comes back before the temporary one is destroyed.
    delete m_dlg.data();
    QDir::setCurrent(m_previousDir);
}

CTransferDlg* DialogHarness::Start(const std::vector<const char*>& args) {
    std::vector<const char*> argv{"orvendel"};
    argv.insert(argv.end(), args.begin(), args.end());
    const RememberedSettings start =
        ReadStartupSettings(static_cast<int>(argv.size()), argv.data(), QtSettingsStore());

    m_dlg = new CTransferDlg(nullptr);
    m_dlg->m_showMessage = [this](const QString& text) { m_messages << text; };
    m_dlg->m_chooseFolder = [](const QString&) -> QString {
        qFatal("a folder dialog was opened without a stand-in");
    };
    m_dlg->Create(102, start.strPort, start.strSpeed, start.strFolder);
    return m_dlg.data();
}

CTransferDlg* DialogHarness::StartConnected(const std::vector<const char*>& args) {
    Start(args);
    ClickConnect();
    return m_dlg.data();
}

void DialogHarness::ClickConnect() {
    QTest::mouseClick(m_dlg->m_btnConnect, Qt::LeftButton);
}

bool DialogHarness::StartReceiveThatWaits(const std::string& name) {
    // The name ends in a zero byte, which needs a string of explicit length: a plain literal
    // holding just that byte would append nothing.
    Write("S" + name + std::string(1, '\0'));
    return Read(std::chrono::seconds(10)) == std::vector<std::uint8_t>{0x00};
}

void DialogHarness::Post(std::uint32_t msg, std::uintptr_t lParam) {
    m_dlg->m_logic.m_engine.m_hWndNotify->Post(msg, lParam);
    // Handling the event before returning lets a caller pass the address of a local buffer as
    // lParam.
    ProcessEvents();
}

void DialogHarness::ProcessEvents() {
    QCoreApplication::processEvents();
    // processEvents leaves deferred deletions alone, so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void DialogHarness::Write(std::string_view bytes) const {
    const ssize_t written = ::write(MasterFd(), bytes.data(), bytes.size());
    if (written != static_cast<ssize_t>(bytes.size())) {
        qFatal("write to the pseudo-terminal failed");
    }
}

std::vector<std::uint8_t> DialogHarness::Read(std::chrono::milliseconds wait) const {
    std::vector<std::uint8_t> bytes;
    QDeadlineTimer deadline(wait.count());
    // The first read that brings bytes ends the loop, so at most 256 come back and a longer answer
    // needs more calls.
    while (bytes.empty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        pollfd pfd{MasterFd(), POLLIN, 0};
        if (::poll(&pfd, 1, 10) == 1 && (pfd.revents & POLLIN) != 0) {
            std::uint8_t buffer[256];
            const ssize_t n = ::read(MasterFd(), buffer, sizeof buffer);
            if (n > 0) {
                bytes.insert(bytes.end(), buffer, buffer + n);
            }
        }
    }
    return bytes;
}
