#pragma once
// The headless server: opens the serial line, hands the remote machine's commands to the
// engine through the one dispatch rule the window uses too, and prints what the window would
// show. A device that goes away ends the running job and is waited for, then served again; a
// network connection is made again with a growing pause (reconnect_pause.h), a listening line
// listens again.
// Every notification is handled on the thread that calls Run, in posting order.

#include <chrono>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "engine/command_dispatch.h"
#include "engine/transfer_engine.h"
#include "platform/console.h"
#include "platform/working_directory.h"
#include "serial/network_notes.h"
#include "serial/serial_port.h"
#include "serve/event_queue.h"
#include "serve/port_choice.h"
#include "serve/reconnect_pause.h"
#include "serve/serve_options.h"
#include "serve/serve_reporter.h"
#include "web/image_guard.h"
#include "web/image_store.h"
#include "web/live_state.h"
#include "web/web_access.h"
#include "web/web_server.h"

class CServer {
public:
    // Starts the engine's worker: construct the stop requests before it.
    CServer(const ServeOptions& options, CServeOutput& output, std::ostream& err);
    // The output, which outlives the server, no longer hands lines to the page.
    ~CServer();
    CServer(const CServer&) = delete;
    CServer& operator=(const CServer&) = delete;

    // Serves until a stop is requested; returns the exit code: 0 after a stop, 1 when the port
    // cannot be opened at start (and is not to be waited for), or is refused in a way that only
    // a new start can end (a sandbox's device rules, made when the process started).
    int Run(CStopRequests& stopRequests);

private:
    // A connection out to a serial server, not a device or a listening line.
    bool ConnectsOut() const;
    bool OpenPort();
    // Says that the line is waited for; the next attempt comes after the pause.
    void StartWaiting(CReconnectPause::Duration pause);
    // Whether the port that did not open at start is to be waited for; starts waiting if so.
    bool WaitForDevice();
    // Tries the port again while waiting; false when waiting cannot help.
    bool TryReopen();
    // Whether a refusal with the code may still settle by itself; the first one starts its time.
    bool StillSettling(std::uint32_t code);
    void ShowFailureOnce();
    void WaitForEvents();
    void HandleEvents();
    void Handle(const CEventQueue::Event& event);
    void OnLineGone();
    // Hands waiting commands to the engine; a call whose caller stopped sending ends once
    // nothing more is due.
    void DispatchCommands();
    void ShowNetworkNotes();
    // Says once which folder a listening address beyond this machine exposes.
    void WarnOfExposure();
    void StopServing();
    // Starts the web page when asked for; false when it cannot start.
    bool StartWebPage();
    std::string OpenFailureText() const;
    void ReportStartFailure() const;

    CPortChoice m_choice;
    const std::int32_t m_nSpeed;
    const bool m_bWaitForDevice;
    CServeOutput& m_output;
    std::ostream& m_err;
    CEventQueue m_queue;
    CNetworkNotes m_notes;
    std::unique_ptr<WorkingDirectory> m_directory;
    // The engine works through the guard, which keeps the page from removing what a send reads.
    CImageGuard m_guard;
    CSerialPort m_port;
    CTransferEngine m_engine;
    CCommandDispatch m_dispatch;
    CServeReporter m_reporter;
    // True while the port is open and commands are taken; false while the device is waited for.
    bool m_bServing = false;
    // The last failure shown while waiting, so that each is shown once.
    std::string m_lastFailure;
    // The slow adapter's note last said.
    std::string m_lastAdapterNote;
    CReconnectPause m_pause;
    CReconnectPause::Clock::time_point m_nextAttempt{};
    // When the refusals that may settle began, while they go on.
    std::optional<std::chrono::steady_clock::time_point> m_refusedSince;
    // The web page: what it shows, the images it changes, who may use it, and its server,
    // which goes first.
    const std::optional<WebOptions> m_webOptions;
    CLiveState m_live;
    CImageStore m_images;
    std::unique_ptr<CWebAccess> m_access;
    std::unique_ptr<CWebServer> m_web;
};
