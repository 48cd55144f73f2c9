#include "serve/server.h"

#include <algorithm>
#include <chrono>
#include <ostream>

#include "base/resource.h"
#include "base/string_table.h"
#include "platform/line_device.h"
#include "platform/serial_device.h"
#include "serve/port_words.h"

namespace {

constexpr std::uint32_t kQueueBytes = 32768;
// How often a missing device is looked for; a connection out is tried again after a pause that
// doubles up to the longest.
constexpr std::chrono::milliseconds kReopenInterval{250};
constexpr std::chrono::milliseconds kLongestReconnect{4000};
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
      m_port(MakeLineDevice(&m_notes)),
      m_engine(&m_port, m_directory.get()),
      m_dispatch(&m_engine, &m_port),
      m_reporter(output, options.speed),
      m_reopenInterval(kReopenInterval) {
    m_port.m_hWndNotify = &m_queue;
    m_engine.m_hWndNotify = &m_queue;
}

int CServer::Run(CStopRequests& stopRequests) {
    const StopRequestsToQueue hook(stopRequests, m_queue);
    if (!m_port.Init(kQueueBytes)) {
        m_err << kProgram << m_port.ErrorText() << std::endl;
        return 1;
    }
    WarnOfExposure();
    if (!OpenPort() && !WaitForDevice()) {
        ReportStartFailure();
        return 1;
    }
    for (;;) {
        if (m_bServing) {
            m_queue.Wait();
        } else {
            m_queue.Wait(m_reopenInterval);
        }
        if (m_queue.StopRequested()) {
            StopServing();
            return 0;
        }
        HandleEvents();
        if (!m_bServing && !TryReopen()) {
            ReportStartFailure();
            StopServing();
            return 1;
        }
    }
}

bool CServer::OpenPort() {
    if (!m_choice.Open(m_port, m_nSpeed)) {
        return false;
    }
    m_bServing = true;
    m_lastFailure.clear();
    m_refusedSince.reset();
    m_reopenInterval = kReopenInterval;
    m_output.Line(FormatString(IDS_SERVING, m_directory->FullPath().c_str(),
                               m_choice.Describe().c_str(), static_cast<int>(m_nSpeed)));
    return true;
}

void CServer::StartWaiting() {
    m_bServing = false;
    m_output.Line(FormatString(IDS_WAITING_FOR_DEVICE, m_choice.Describe().c_str()));
}

bool CServer::WaitForDevice() {
    const std::uint32_t code = m_port.m_dwLastError;
    if (!m_bWaitForDevice || (code != kErrorFileNotFound && !StillSettling(code))) {
        return false;
    }
    StartWaiting();
    return true;
}

// A device that is still missing is what waiting expects, and a refusal that may settle is
// tried again quietly for a moment; any other failure is shown once.
bool CServer::TryReopen() {
    if (OpenPort()) {
        return true;
    }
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
    if (m_choice.Network() != nullptr) {
        m_reopenInterval = std::min(2 * m_reopenInterval, kLongestReconnect);
    }
    const std::string failure = OpenFailureText();
    if (failure != m_lastFailure) {
        m_lastFailure = failure;
        m_output.Line(failure);
    }
    return true;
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

void CServer::HandleEvents() {
    CEventQueue::Event event{};
    while (m_queue.Take(&event)) {
        Handle(event);
    }
}

void CServer::Handle(const CEventQueue::Event& event) {
    switch (event.msg) {
        case WM_SERIAL_DATA:
        case WM_ENGINE_JOB_ENDED:
            if (m_bServing) {
                m_dispatch.Dispatch();
            }
            return;
        case WM_SERIAL_LINE_GONE:
            OnLineGone();
            return;
        case WM_NETWORK_EVENT:
            ShowNetworkNotes();
            return;
        default:
            m_reporter.Report(event.msg, event.lParam);
            return;
    }
}

// The job in progress ends first, so its ABORTED summary comes before the news of the line.
void CServer::OnLineGone() {
    if (!m_bServing) {
        return;
    }
    const NetworkLineName* network = m_choice.Network();
    if (network != nullptr && network->kind == NetworkLineName::Kind::kListen) {
        // The caller that hung up has been named; the line listens on for the next one.
        m_engine.Reset();
        m_port.RearmLineGone();
        return;
    }
    m_bServing = false;
    m_engine.Reset();
    m_port.Close();
    HandleEvents();
    m_output.Line(LoadString(network != nullptr ? IDS_CONNECTION_CLOSED : IDS_SERVE_LINE_GONE));
    StartWaiting();
}

void CServer::ShowNetworkNotes() {
    NetworkNote note;
    if (m_notes.Take(&note)) {
        m_output.Line(note.text);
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
                                   m_directory->FullPath().c_str()));
    }
}

void CServer::StopServing() {
    m_bServing = false;
    m_engine.Stop(true);
    HandleEvents();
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
