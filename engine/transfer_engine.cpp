// The engine's worker thread, command dispatch and byte input and output.

#include <chrono>
#include <cstring>

#include "engine/transfer_engine.h"
#include "platform/serial_reader_priority.h"
#include "platform/working_directory.h"

namespace {

// The job slot points at one of these; they live as long as the program.
const CTransferEngine::TransferJob kListDirectoryJob = &CTransferEngine::ListDirectory;
const CTransferEngine::TransferJob kSendImageJob = &CTransferEngine::SendImage;
const CTransferEngine::TransferJob kReceiveImageJob = &CTransferEngine::ReceiveImage;

// Room for the longest stretch the jobs write before they read: a page of the listing.
constexpr std::size_t kOutputReserve = 4096;

std::int64_t SteadyMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

CTransferEngine::CTransferEngine(BytePort* pPort) : CTransferEngine(pPort, nullptr) {}

CTransferEngine::CTransferEngine(BytePort* pPort, WorkingDirectory* pDirectory)
    : m_pPort(pPort), m_pDirectory(pDirectory), m_clock(SteadyMilliseconds) {
    if (m_pDirectory == nullptr) {
        m_ownedDirectory = MakeSystemDirectory();
        m_pDirectory = m_ownedDirectory.get();
    }
    IgnoreFileSizeSignal();
    m_output.reserve(kOutputReserve);
    Start();
    BuildCrcTable();
}

CTransferEngine::~CTransferEngine() {
    Stop(true);
}

void CTransferEngine::SetClock(Clock clock) {
    m_clock = std::move(clock);
}

void CTransferEngine::SetDirectory(std::unique_ptr<WorkingDirectory> pDirectory) {
    m_ownedDirectory = std::move(pDirectory);
    m_pDirectory = m_ownedDirectory.get();
}

void CTransferEngine::Start() {
    // After a Stop that did not wait, the old worker must still leave its loop first.
    if (m_workerThread.joinable()) {
        m_workerThread.join();
    }
    m_bRunning = 1;
    m_stopSource = std::stop_source();
    m_pJob = nullptr;
    m_pThread = &m_workerThread;
    m_workerThread = std::thread(WorkerProc, this);
}

void CTransferEngine::Stop(bool bWait) {
    m_bRunning = 0;
    m_stopSource.request_stop();
    m_lockWake.Unlock();
    // The worker clears m_pThread as its last act; joining waits for exactly that and then
    // for the thread itself, without spinning.
    if (bWait && m_workerThread.joinable()) {
        m_workerThread.join();
    }
}

void CTransferEngine::Reset() {
    Stop(true);
    Start();
}

bool CTransferEngine::OnCommandByte(std::uint8_t ch) {
    const TransferJob* job = nullptr;
    switch (ch & 0x7F) {
        case 'D':
            job = &kListDirectoryJob;
            break;
        case 'R':
            job = &kSendImageJob;
            break;
        case 'S':
            job = &kReceiveImageJob;
            break;
        default:
            return false;
    }
    m_pJob = job;
    m_lockWake.Unlock();
    return true;
}

void CTransferEngine::WorkerProc(CTransferEngine* pEngine) {
    const std::stop_token stop = pEngine->m_stopSource.get_token();
    // A job waits on the line itself, with the reader's short pauses.
    TryTightenCurrentThreadTimers();
    pEngine->m_lockWake.Lock();
    while (!stop.stop_requested()) {
        if (const TransferJob* job = pEngine->m_pJob.load()) {
            // While the job runs, each byte it waits for reaches it without a thread between.
            pEngine->m_pPort->TakeOverLine();
            (pEngine->**job)();
            pEngine->SendPendingOutput();
            // A job cut short leaves no expectation behind for the bytes that come next.
            pEngine->m_pPort->WithdrawExpectation();
            pEngine->m_pPort->HandBackLine();
            // A job that stopped where the input ended leaves the worker ready for the next.
            if (!stop.stop_requested()) {
                pEngine->m_bRunning = 1;
            }
            pEngine->m_pJob = nullptr;
            // Only now may the owner read the queue again: bytes that came in while the job
            // was finishing are dispatched on this notice.
            PostNotification(pEngine->m_hWndNotify, WM_ENGINE_JOB_ENDED, 0);
        }
        pEngine->m_lockWake.Lock();
    }
    pEngine->m_pThread = nullptr;
}

std::uint8_t CTransferEngine::ReadByte() {
    // The remote machine answers only what it has been sent.
    SendPendingOutput();
    std::uint8_t b = 0;
    // The flag is tested before every look at the queue: once clear, nothing is taken.
    while (m_bRunning != 0 && !m_pPort->ReadByte(&b)) {
        // Past the last byte of a line that has ended the job can only stop, as a Stop stops
        // it. The queue is looked at once more: its last bytes may have come meanwhile.
        if (m_pPort->InputEnded() && !m_pPort->ReadByte(&b)) {
            m_bRunning = 0;
            break;
        }
        // The token only for a wait: a byte already queued is taken without touching it.
        m_pPort->WaitForInput(m_stopSource.get_token());
    }
    return b;
}

bool CTransferEngine::WriteByte(std::uint8_t b) {
    m_output.push_back(b);
    return true;
}

bool CTransferEngine::WriteText(const char* s) {
    m_output.insert(m_output.end(), s, s + std::strlen(s));
    return true;
}

bool CTransferEngine::SendPendingOutput() {
    if (m_output.empty()) {
        return true;
    }
    const bool sent = m_pPort->Write(m_output.data(), static_cast<std::uint32_t>(m_output.size()));
    m_output.clear();
    return sent;
}

bool CTransferEngine::FlushOutput() {
    const bool sent = SendPendingOutput();
    return m_pPort->Flush() && sent;
}
