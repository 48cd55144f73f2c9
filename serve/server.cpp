#include "serve/server.h"

#include <cerrno>
#include <chrono>
#include <ostream>

#include "base/resource.h"
#include "base/string_table.h"
#include "platform/serial_device.h"

namespace {

constexpr std::uint32_t kQueueBytes = 32768;
// How often a missing device is looked for.
constexpr std::chrono::milliseconds kReopenInterval{250};
constexpr const char* kProgram = "orvendel-serve: ";

// What the user can do about a port that does not open; 0 when there is no advice.
int FixFor(std::uint32_t dwError) {
    switch (dwError) {
        case kErrorFileNotFound:
            return IDS_FIX_NO_SUCH_PORT;
        case kErrorAccessDenied:
            return IDS_FIX_PORT_IN_USE;
        case EACCES:
            return IDS_FIX_PERMISSION;
        case kErrorGenFailure:
            return IDS_FIX_DEVICE_GONE;
        default:
            return 0;
    }
}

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
      m_directory(MakeSystemDirectory(options.dir)),
      m_engine(&m_port, m_directory.get()),
      m_dispatch(&m_engine, &m_port),
      m_reporter(output) {
    m_port.m_hWndNotify = &m_queue;
    m_engine.m_hWndNotify = &m_queue;
}

int CServer::Run(CStopRequests& stopRequests) {
    const StopRequestsToQueue hook(stopRequests, m_queue);
    if (!m_port.Init(kQueueBytes)) {
        m_err << kProgram << m_port.ErrorText() << std::endl;
        return 1;
    }
    if (!OpenPort()) {
        if (!m_bWaitForDevice || m_port.m_dwLastError != kErrorFileNotFound) {
            ReportStartFailure();
            return 1;
        }
        StartWaiting();
    }
    for (;;) {
        if (m_bServing) {
            m_queue.Wait();
        } else {
            m_queue.Wait(kReopenInterval);
        }
        if (m_queue.StopRequested()) {
            StopServing();
            return 0;
        }
        HandleEvents();
        if (!m_bServing) {
            TryReopen();
        }
    }
}

bool CServer::OpenPort() {
    if (!m_choice.Open(m_port, m_nSpeed)) {
        return false;
    }
    m_bServing = true;
    m_lastFailure.clear();
    m_output.Line(FormatString(IDS_SERVING, m_directory->FullPath().c_str(),
                               m_choice.Describe().c_str(), static_cast<int>(m_nSpeed)));
    return true;
}

void CServer::StartWaiting() {
    m_bServing = false;
    m_output.Line(FormatString(IDS_WAITING_FOR_DEVICE, m_choice.Describe().c_str()));
}

// A device that is still missing is what waiting expects; any other failure is shown once.
void CServer::TryReopen() {
    if (OpenPort() || m_port.m_dwLastError == kErrorFileNotFound) {
        return;
    }
    const std::string failure = OpenFailureText();
    if (failure != m_lastFailure) {
        m_lastFailure = failure;
        m_output.Line(failure);
    }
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
    m_bServing = false;
    m_engine.Reset();
    m_port.Close();
    HandleEvents();
    m_output.Line(LoadString(IDS_LINE_GONE));
    StartWaiting();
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
    if (const int fix = FixFor(m_port.m_dwLastError); fix != 0) {
        text += " " + LoadString(fix);
    }
    return text;
}

void CServer::ReportStartFailure() const {
    m_err << kProgram << OpenFailureText() << std::endl;
}
