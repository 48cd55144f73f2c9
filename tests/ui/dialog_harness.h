#pragma once
// A main window started as the program starts it, on port 1 = the slave side of a fresh
// pseudo-terminal, with the test playing the remote machine on the master side. The window's
// messages are recorded instead of shown, and its settings are kept in a folder of the test's.

#include <QPointer>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QTest>
#include <atomic>
#include <thread>
#include <utility>

#include "tests/support/temp_dir.h"
#include "tools/fd_remote_line.h"
#include "tools/pseudo_terminal.h"
#include "tools/remote_client.h"
#include "ui/transfer_dlg.h"

// A field of the window's logic as the window's own string.
inline QString QtText(const std::string& text) {
    return QString::fromStdString(text);
}

// A test folder's path as the window's own string.
inline QString QtPath(const TempDir& dir) {
    return QString::fromStdString(dir.Path());
}

class DialogHarness {
public:
    // Opens the pseudo-terminal, names it COM1 and makes a new empty working directory. The
    // settings live in settingsFolder, or in a new empty folder when none is given.
    explicit DialogHarness(const QString& settingsFolder = {});
    ~DialogHarness();
    DialogHarness(const DialogHarness&) = delete;
    DialogHarness& operator=(const DialogHarness&) = delete;

    // Creates the window with this command line (arguments after the program's name).
    CTransferDlg* Start(const std::vector<const char*>& args = {});
    // The same, then Connect pressed.
    CTransferDlg* StartConnected(const std::vector<const char*>& args = {});
    void ClickConnect();
    // Sends 'S' and a new name as the remote machine: the job answers 0x00 and then waits for
    // an ACK that never comes. False when the answer does not come.
    bool StartReceiveThatWaits(const std::string& name);
    CTransferDlg* Dialog() const { return m_dlg.data(); }
    bool Alive() const { return !m_dlg.isNull(); }

    // Posts through the window's own notification target, then handles what is queued.
    void Post(std::uint32_t msg, std::uintptr_t lParam);
    // Handles queued events, the deferred deletion of the window included.
    static void ProcessEvents();

    // The far end goes away (its pseudo-terminal closes, as an unplugged adapter does), and a
    // new one comes: Write and Read then use the new one.
    void CloseFarEnd() { m_pty.reset(); }
    void OpenFarEnd();

    // The remote machine's end of the line.
    int MasterFd() const { return m_pty->MasterFd(); }
    const std::string& SlavePath() const { return m_pty->SlavePath(); }
    void Write(std::string_view bytes) const;
    // The first bytes that arrive within the wait (none when none do), while the window's
    // events go on being handled.
    std::vector<std::uint8_t> Read(std::chrono::milliseconds wait) const;

    QString WorkingDirectory() const { return QtPath(m_dir); }
    QStringList m_messages;

private:
    std::optional<PseudoTerminal> m_pty;
    TempDir m_dir;
    TempDir m_settingsDir;
    QString m_previousDir;
    QPointer<CTransferDlg> m_dlg;
};

// Runs one exchange of the emulator of the remote machine on its own thread, at the master side
// of the harness's line, while the window handles its events. Whether it finished in time, and
// what it returned.
template <typename Exchange>
auto RunRemote(DialogHarness& harness, Exchange exchange, int limitMs = 60000) {
    FdRemoteLine line(harness.MasterFd());
    RemoteClient client(line);
    decltype(exchange(client)) result;
    std::atomic<bool> done{false};
    std::thread remote([&] {
        result = exchange(client);
        done = true;
    });
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, limitMs);
    if (!finished) {
        harness.Dialog()
            ->m_logic.m_engine.Reset();  // ends the program's side, so the emulator times out
    }
    remote.join();
    return std::make_pair(finished, result);
}
