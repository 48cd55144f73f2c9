#pragma once
// A main window started as the program starts it, on port 1 = the slave side of a fresh
// pseudo-terminal, with the test playing the remote machine on the master side. The port's
// error messages are recorded instead of shown.

#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pseudo_terminal.h"
#include "ui/transfer_dlg.h"

class DialogHarness {
public:
    // Opens the pseudo-terminal, names it COM1 and makes a new empty working directory.
    DialogHarness();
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

    // The remote machine's end of the line.
    int MasterFd() const { return m_pty->MasterFd(); }
    const std::string& SlavePath() const { return m_pty->SlavePath(); }
    void Write(std::string_view bytes) const;
    // The first bytes that arrive within the wait (none when none do), while the window's
    // events go on being handled.
    std::vector<std::uint8_t> Read(std::chrono::milliseconds wait) const;

    QString WorkingDirectory() const { return m_dir.path(); }
    QStringList m_messages;

private:
    std::optional<PseudoTerminal> m_pty;
    QTemporaryDir m_dir;
    QString m_previousDir;
    QPointer<CTransferDlg> m_dlg;
};
