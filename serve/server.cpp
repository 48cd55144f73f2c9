#include "serve/server.h"

#include <algorithm>
#include <chrono>
#include <ostream>

#include "base/printable_text.h"
#include "base/resource.h"
#include "base/string_table.h"
#include "net/line_device.h"
#include "platform/serial_device.h"
#include "serve/port_words.h"

namespace {

constexpr std::uint32_t kQueueBytes = 32768;
// How long a refusal that may settle (a device udev is still setting up) is tried again quietly.
constexpr std::chrono::seconds kSettleTime{3};
constexpr const char* kProgram = "orvendel-serve: ";

// Hands stop requests to the queue while the server runs. Letting go waits for a request being
// handed over, so none reaches the queue once Run has returned and the server may go.
class StopRequestsToQueue {
public:
    StopRequestsToQueue(CStopRequests& stopRequests, CEventQueue& queue)
        : m_stopRequests(stopRequests) {
        m_stopRequests.OnStop([&queue] { queue.RequestStop(); });
    }
    ~StopRequestsToQueue() { m_stopRequests.OnStop({}); }
    StopRequestsToQueue(const StopRequestsToQueue&) = delete;
    StopRequestsToQueue& operator=(const StopRequestsToQueue&) = delete;

private:
    CStopRequests& m_stopRequests;
};

}  // namespace

CServer::CServer(const ServeOptions& options, CServeOutput& output, std::ostream& err)
    : m_choice(options.port),
      m_nSpeed(options.speed),
      m_bWaitForDevice(options.wait),
      m_output(output),
      m_err(err),
      m_notes(&m_queue),
      m_directory(MakeSystemDirectory(options.dir)),
      m_guard(*m_directory, options.dir),
      m_port(MakeLineDevice(&m_notes)),
      m_engine(&m_port, &m_guard),
      m_dispatch(&m_engine, &m_port),
      m_reporter(output, options.speed),
      m_pause(ConnectsOut()),
      m_webOptions(options.web),
      m_live(m_choice.Describe(), options.speed),
      m_images(m_guard) {
    m_port.m_hWndNotify = &m_queue;
    m_engine.m_hWndNotify = &m_queue;
}

CServer::~CServer() {
    m_output.SetLineListener({});
}

int CServer::Run(CStopRequests& stopRequests) {
    const StopRequestsToQueue hook(stopRequests, m_queue);
    if (!m_port.Init(kQueueBytes)) {
        m_err << kProgram << m_port.ErrorText() << std::endl;
        return 1;
    }
    WarnOfExposure();
    if (!StartWebPage()) {
        return 1;
    }
    if (!OpenPort() && !WaitForDevice()) {
        ReportStartFailure();
        return 1;
    }
    for (;;) {
        WaitForEvents();
        if (m_queue.StopRequested()) {
            StopServing();
            return 0;
        }
        HandleEvents();
        m_output.SayRepeats();
        // Events wake the wait early; the pause is kept all the same.
        if (!m_bServing && CReconnectPause::Clock::now() >= m_nextAttempt && !TryReopen()) {
            ReportStartFailure();
            StopServing();
            return 1;
        }
    }
}

bool CServer::ConnectsOut() const {
    const NetworkLineName* network = m_choice.Network();
    return network != nullptr && network->kind != NetworkLineName::Kind::kListen;
}

bool CServer::OpenPort() {
    if (!m_choice.Open(m_port, m_nSpeed)) {
        return false;
    }
    m_bServing = true;
    m_lastFailure.clear();
    m_refusedSince.reset();
    m_pause.Opened(CReconnectPause::Clock::now());
    m_live.SetLineState(CLiveState::LineState::kServing);
    m_output.Line(FormatString(IDS_SERVING, PrintableText(m_directory->FullPath()).c_str(),
                               m_choice.Describe().c_str(), static_cast<int>(m_nSpeed)));
    // Said once: an adapter plugged in again with the same setting is not news.
    if (const std::string& note = m_port.AdapterNote();
        !note.empty() && note != m_lastAdapterNote) {
        m_output.Line(note);
        m_lastAdapterNote = note;
    }
    return true;
}

void CServer::StartWaiting(CReconnectPause::Duration pause) {
    m_bServing = false;
    m_nextAttempt = CReconnectPause::Clock::now() + pause;
    m_live.SetLineState(CLiveState::LineState::kWaiting);
    m_output.Line(FormatString(IDS_WAITING_FOR_DEVICE, m_choice.Describe().c_str()));
}

// Whether the line that did not open at start is to be waited for; starts waiting if so. With
// --wait a missing device is waited for, a refusal that may settle is tried again quietly for a
// moment, and a serial server that may start after this program is dialled until it answers.
bool CServer::WaitForDevice() {
    if (!m_bWaitForDevice) {
        return false;
    }
    const std::uint32_t code = m_port.m_dwLastError;
    if (code != kErrorFileNotFound && !StillSettling(code)) {
        if (!ConnectsOut()) {
            return false;
        }
        ShowFailureOnce();
    }
    StartWaiting(m_pause.AfterFailure());
    return true;
}

// A device that is still missing is what waiting expects, and a refusal that may settle is
// tried again quietly for a moment; any other failure is shown once. False when waiting cannot
// help.
bool CServer::TryReopen() {
    if (OpenPort()) {
        return true;
    }
    m_nextAttempt = CReconnectPause::Clock::now() + m_pause.AfterFailure();
    const std::uint32_t code = m_port.m_dwLastError;
    if (code == kErrorFileNotFound) {
        m_refusedSince.reset();
        return true;
    }
    if (StillSettling(code)) {
        return true;
    }
    if (PortFailureRefusal(kBuildSystem, code) == PortRefusal::kMaySettleOrNeedsStart) {
        return false;
    }
    ShowFailureOnce();
    return true;
}

// Each failure is shown once while it lasts.
void CServer::ShowFailureOnce() {
    const std::string failure = OpenFailureText();
    if (failure != m_lastFailure) {
        m_lastFailure = failure;
        m_output.Line(failure);
    }
}

bool CServer::StillSettling(std::uint32_t code) {
    if (m_choice.Network() != nullptr ||
        PortFailureRefusal(kBuildSystem, code) == PortRefusal::kLasting) {
        m_refusedSince.reset();
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!m_refusedSince) {
        m_refusedSince = now;
    }
    return now - *m_refusedSince < kSettleTime;
}

// Until a notification comes, or the next attempt to open the line, or the next count of
// repeated lines.
void CServer::WaitForEvents() {
    auto deadline = m_output.NextRepeatsDue();
    if (!m_bServing) {
        deadline = std::min(deadline, m_nextAttempt);
    }
    m_queue.Wait(deadline);
}

void CServer::HandleEvents() {
    CEventQueue::Event event{};
    while (m_queue.Take(&event)) {
        Handle(event);
    }
}

void CServer::Handle(const CEventQueue::Event& event) {
    switch (event.msg) {
        case WM_ENGINE_JOB_ENDED:
            m_guard.EndUse();
            m_pause.Served();
            [[fallthrough]];
        case WM_SERIAL_DATA:
            if (m_bServing) {
                DispatchCommands();
            }
            return;
        case WM_SERIAL_LINE_GONE:
            OnLineGone();
            return;
        case WM_NETWORK_EVENT:
            ShowNetworkNotes();
            return;
        case WM_ENGINE_SEND_DONE:
            // The send has closed its file before it says how it went.
            m_guard.EndUse();
            [[fallthrough]];
        default:
            m_live.Report(event.msg, event.lParam);
            m_reporter.Report(event.msg, event.lParam);
            return;
    }
}

void CServer::DispatchCommands() {
    m_dispatch.Dispatch();
    if (m_port.InputEnded() && m_engine.m_pJob.load() == nullptr) {
        m_port.TakeNextCall();
    }
}

// The job in progress ends first, so its ABORTED summary comes before the news of the line.
void CServer::OnLineGone() {
    if (!m_bServing) {
        return;
    }
    const NetworkLineName* network = m_choice.Network();
    if (network != nullptr && network->kind == NetworkLineName::Kind::kListen) {
        // The caller that stopped sending has been named. What it sent is answered (a job that
        // needs more from it ends at that read); then the line listens on for the next one.
        m_port.EndInput();
        DispatchCommands();
        return;
    }
    m_bServing = false;
    m_engine.Reset();
    m_port.Close();
    HandleEvents();
    m_output.Line(LoadString(network != nullptr ? IDS_CONNECTION_CLOSED : IDS_SERVE_LINE_GONE));
    StartWaiting(m_pause.AfterEnd(CReconnectPause::Clock::now()));
    // The page says the line is gone until it is back.
    m_live.SetLineState(CLiveState::LineState::kGone);
}

void CServer::ShowNetworkNotes() {
    NetworkNote note;
    if (!m_notes.Take(&note)) {
        return;
    }
    // Every call let in is news; a caller refused again and again is not.
    if (note.event == NetworkEvent::kCallAccepted || note.event == NetworkEvent::kCallEnded) {
        const bool bAccepted = note.event == NetworkEvent::kCallAccepted;
        m_live.SetLineState(
            bAccepted ? CLiveState::LineState::kCaller : CLiveState::LineState::kServing,
            bAccepted ? note.detail : std::string());
        m_output.Line(note.text);
    } else {
        m_output.CallerLine(note.text);
    }
}

void CServer::WarnOfExposure() {
    const NetworkLineName* network = m_choice.Network();
    if (network == nullptr || network->kind != NetworkLineName::Kind::kListen) {
        return;
    }
    const std::optional<IpAddress> address = IpAddress::Parse(network->host);
    if (!address || !address->IsLoopback()) {
        m_output.Line(FormatString(IDS_EXPOSED_FOLDER, network->HostAndPort().c_str(),
                                   PrintableText(m_directory->FullPath()).c_str()));
    }
}

void CServer::StopServing() {
    m_bServing = false;
    m_engine.Stop(true);
    HandleEvents();
    m_output.SayAllRepeats();
    if (m_port.m_bRunning) {
        m_port.Close();
    }
    m_output.EndProgress();
}

std::string CServer::OpenFailureText() const {
    std::string text =
        FormatString(IDS_CANT_OPEN_PORT, m_choice.Describe().c_str(), m_port.ErrorText().c_str());
    // The advice is about serial devices.
    if (const int fix = PortFailureFix(kBuildSystem, m_port.m_dwLastError);
        fix != 0 && m_choice.Network() == nullptr) {
        text += " " + LoadString(fix);
    }
    return text;
}

void CServer::ReportStartFailure() const {
    m_err << kProgram << OpenFailureText() << std::endl;
}

bool CServer::StartWebPage() {
    if (!m_webOptions) {
        return true;
    }
    bool bMade = false;
    std::string reason;
    const std::string secret = WebSecret(*m_webOptions, &bMade, &reason);
    if (!reason.empty()) {
        m_err << kProgram << reason << std::endl;
        return false;
    }
    m_access = std::make_unique<CWebAccess>(m_webOptions->address.allowed, secret);
    m_web = StartWebServer(m_webOptions->address, m_live, m_images, *m_access, &reason);
    if (!m_web) {
        m_err << kProgram << reason << std::endl;
        return false;
    }
    m_output.Line(FormatString(IDS_WEB_PAGE_AT, m_web->Url().c_str()));
    if (bMade) {
        m_output.Line(FormatString(IDS_WEB_SECRET_MADE, secret.c_str()));
    }
    // From here on, and so without the secret, the page's log has every line.
    m_output.SetLineListener([this](const std::string& line) { m_live.AddLog(line); });
    return true;
}
