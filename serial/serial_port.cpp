#include "serial/serial_port.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "base/resource.h"
#include "base/string_table.h"
#include "platform/serial_device.h"
#include "platform/serial_reader_priority.h"
#include "serial/adapter_note.h"

namespace {

constexpr std::uint32_t kDriverBufferBytes = 4096;
constexpr std::uint32_t kTimeoutMs = 1000;

// The longest the reader leaves a flowing line alone while the consumer expects more. Bytes
// gathered meanwhile cost one wake-up instead of one each; should a stream break off without
// warning, its last byte waits at most this long.
constexpr std::uint32_t kMaxPauseUs = 8000;
// The end of an expected stream that is never gathered but watched for byte by byte: at least
// two bytes, and what the line carries in this time. A pause may end this much late on a busy
// machine; ending sooner costs a wake-up or two, ending after the stream's last byte would hold
// the answer back.
constexpr std::uint64_t kWatchedBytes = 2;
constexpr std::uint64_t kWatchedTailNs = 500'000;
// How long bytes held back from the consumer (its stream cannot be complete yet) may wait for
// the next byte before it is woken for them all the same.
constexpr std::uint32_t kHeldBackLimitMs = 20;

// Reads return at once with what is waiting; no read or write lasts longer than one second.
constexpr LineTimeouts kLineTimeouts{LineTimeouts::kNoInterval, 0, kTimeoutMs, 0, kTimeoutMs};

}  // namespace

CSerialPort::CSerialPort() : CSerialPort(MakeSystemSerialDevice()) {}

CSerialPort::CSerialPort(std::unique_ptr<SerialDevice> device) : m_device(std::move(device)) {}

CSerialPort::~CSerialPort() {
    if (m_bRunning) {
        Close();
    }
    // A Close that failed before the reader ended leaves it waiting: end it before the object
    // goes away. The device layer releases the device itself when it is destroyed.
    if (m_readerThread.joinable()) {
        static_cast<void>(m_device->SetEventMask(0));
        m_readerThread.join();
    }
}

bool CSerialPort::Init(std::uint32_t nQueueSize) {
    return m_rxQueue.Allocate(static_cast<std::int32_t>(nQueueSize));
}

bool CSerialPort::Check(const char* szCall, DeviceError error) {
    if (error.Ok()) {
        return true;
    }
    m_dwLastError = error.Code();
    m_strFailedCall = szCall;
    m_nSystemError = error.SystemError();
    m_strSystemCall = error.Call() != nullptr ? error.Call() : "";
    return false;
}

bool CSerialPort::Open(std::int32_t nPort, std::int32_t nSpeed) {
    return OpenWith([&] { return m_device->Open(nPort); }, nSpeed);
}

bool CSerialPort::Open(const std::string& devicePath, std::int32_t nSpeed) {
    return OpenWith([&] { return m_device->OpenPath(devicePath); }, nSpeed);
}

template <typename OpenDevice>
bool CSerialPort::OpenWith(OpenDevice openDevice, std::int32_t nSpeed) {
    // Without queue storage the reader would have nowhere to put what it reads.
    if (m_rxQueue.m_pData == nullptr) {
        return Check("Init", kErrorNotEnoughMemory);
    }
    m_strAdapterNote.clear();
    if (!Check("CreateFile", openDevice())) {
        return false;
    }
    if (!ConfigureAndStartReader(nSpeed)) {
        static_cast<void>(m_device->Close());  // the failed step is the error to report
        return false;
    }
    // Read once the port is set up: a driver may lower its timer for an open port.
    m_strAdapterNote = SlowAdapterNote(m_device->ReceiveLatency(), m_nLineRate);
    return true;
}

bool CSerialPort::ConfigureAndStartReader(std::int32_t nSpeed) {
    if (!ConfigureRate(nSpeed) || !Check("SetCommMask", m_device->SetEventMask(kEventRxChar)) ||
        !Check("SetupComm", m_device->SetBufferSizes(kDriverBufferBytes, kDriverBufferBytes)) ||
        !Check("PurgeComm", m_device->Purge()) ||
        !Check("SetCommTimeouts", m_device->SetTimeouts(kLineTimeouts)) ||
        !Check("EscapeCommFunction", m_device->SetDtr(true))) {
        return false;
    }
    EmptyQueue();
    return StartReader();
}

void CSerialPort::EmptyQueue() {
    std::lock_guard lock(m_consumerMutex);
    m_rxQueue.m_nHead.store(0, std::memory_order_release);
    m_rxQueue.m_nTail.store(0, std::memory_order_release);
    m_nReceived = 0;
    m_nTaken = 0;
    m_nExpectedFrom = 0;
    m_nExpectedEnd = 0;
    m_nMarkEnd = 0;
}

bool CSerialPort::StartReader() {
    m_bLineGone = false;
    m_bInputEnded = false;
    {
        // A job that took the line over before a reconnect and sleeps on the queue meanwhile
        // wakes to watch the new line itself, looking at what it holds first.
        std::lock_guard lock(m_arrivalMutex);
        m_bLookBeforeWait = true;
        m_bRunning = true;
    }
    m_arrival.notify_all();
    try {
        m_readerThread = std::thread(ReaderThread, this);
    } catch (const std::system_error& e) {
        m_bRunning = false;
        return Check("CreateThread", DeviceError::FromSystem(e.code().value()));
    }
    return true;
}

bool CSerialPort::ConfigureRate(std::int32_t nSpeed) {
    LineSettings settings;
    if (!Check("GetCommState", m_device->GetLineSettings(&settings))) {
        return false;
    }
    settings.dwBaudRate = LookupRate(nSpeed);
    settings.byteSize = 8;
    settings.parity = kNoParity;
    settings.stopBits = kOneStopBit;
    if (!Check("SetCommState", m_device->SetLineSettings(settings))) {
        return false;
    }
    constexpr std::uint64_t kBitNsPerByte = 10ULL * 1'000'000'000;
    m_nByteTimeNs = static_cast<std::uint32_t>(kBitNsPerByte / settings.dwBaudRate);
    m_nLineRate = RateToValue(settings.dwBaudRate);
    return true;
}

bool CSerialPort::Close() {
    {
        std::lock_guard lock(m_lineMutex);
        m_bRunning = false;
    }
    m_lineTurn.notify_all();
    {
        std::lock_guard lock(m_consumerMutex);
        ReportRoom();
    }
    // Clearing the mask ends the reader's wait, and any wait it begins from now on.
    if (!Check("SetCommMask", m_device->SetEventMask(0))) {
        return false;
    }
    if (m_readerThread.joinable()) {
        m_readerThread.join();
    }
    // Every step is taken even when one fails, so a device that stopped answering is still let
    // go and opens again once it is back; the first failure is the one reported.
    const DeviceError dtr = m_device->SetDtr(false);
    const DeviceError purge = m_device->Purge();
    const DeviceError close = m_device->Close();
    return Check("EscapeCommFunction", dtr) && Check("PurgeComm", purge) &&
           Check("CloseHandle", close);
}

// Where the system named the call that failed, its own words and number say what happened; a
// port number without a device, a device held by another and a path that is no serial device
// have words of the program's own.
std::string CSerialPort::ErrorText() const {
    if (!m_strSystemCall.empty() && m_dwLastError != kErrorAccessDenied) {
        const std::string reason =
            std::error_code(m_nSystemError, std::generic_category()).message();
        return FormatString(IDS_SYSTEM_ERROR, reason.c_str(), m_strSystemCall.c_str(),
                            m_nSystemError);
    }
    switch (m_dwLastError) {
        case kErrorFileNotFound:
            return LoadString(IDS_NO_SUCH_PORT);
        case kErrorAccessDenied:
            return LoadString(IDS_PORT_IN_USE);
        case kErrorBadDevice:
            return LoadString(IDS_NOT_SERIAL_DEVICE);
        case kErrorHostNotFound:
            return LoadString(IDS_HOST_NOT_FOUND);
        case kErrorConnectionRefused:
            return LoadString(IDS_CONNECTION_REFUSED);
        case kErrorNoAnswer:
            return LoadString(IDS_NO_ANSWER);
        case kErrorAddressInUse:
            return LoadString(IDS_ADDRESS_IN_USE);
        case kErrorAddressNotAvailable:
            return LoadString(IDS_ADDRESS_NOT_AVAILABLE);
        case kErrorComPortRefused:
            return LoadString(IDS_COM_PORT_REFUSED);
        case kErrorRateRefused:
            return LoadString(IDS_RATE_REFUSED);
        default: {
            char prefix[32];
            std::snprintf(prefix, sizeof prefix, "ERROR 0x%08x from ", m_dwLastError);
            return prefix + m_strFailedCall;
        }
    }
}

void CSerialPort::ReportError(MessageOwner* pOwner) const {
    if (pOwner != nullptr) {
        pOwner->ShowMessage(ErrorText());
    }
}

std::uint32_t CSerialPort::ReaderThread(CSerialPort* pPort) {
    TryRaiseCurrentThreadPriority();
    TryTightenCurrentThreadTimers();
    if (!pPort->ArmReaderWait()) {
        return 0;
    }
    ReaderState state;
    while (pPort->BeginReaderTurn(&state)) {
        state = pPort->WaitAndDrain(state);
        pPort->EndReaderTurn();
    }
    return 0;
}

bool CSerialPort::ArmReaderWait() {
    // A job that has the line armed it already, and may have cleared it since to stop.
    std::lock_guard lock(m_lineMutex);
    return m_bLineTaken || m_device->SetEventMask(kEventRxChar).Ok();
}

bool CSerialPort::BeginReaderTurn(ReaderState* pState) {
    bool bTakenMeanwhile = false;
    {
        std::unique_lock lock(m_lineMutex);
        m_lineTurn.wait(lock, [this] { return !m_bLineTaken || !m_bRunning; });
        bTakenMeanwhile = m_nTakeOversSeen != m_nTakeOvers;
        m_nTakeOversSeen = m_nTakeOvers;
        m_bReaderLooking = m_bRunning;
        if (!m_bReaderLooking) {
            return false;
        }
    }
    if (bTakenMeanwhile) {
        // The wakes that ended the last waits, the reader's as the line was taken over and the
        // consumer's, may have taken the news of bytes (or of the line's end) with them: what
        // waits is taken before the next wait.
        *pState = ReaderState{};
        DrainInput();
    }
    return true;
}

void CSerialPort::EndReaderTurn() {
    {
        std::lock_guard lock(m_lineMutex);
        m_bReaderLooking = false;
    }
    m_lineTurn.notify_all();
}

void CSerialPort::TakeOverLine() {
    std::unique_lock lock(m_lineMutex);
    m_bLineTaken = true;
    ++m_nTakeOvers;
    // The wake that ends the reader's wait may take the news of bytes (or of the line's end)
    // with it: the consumer looks at what waits before its first wait.
    m_bLookBeforeWait = true;
    if (!m_bReaderLooking) {
        return;
    }
    // The reader's wait, pause or wait for room ends, and it stands aside after this turn.
    static_cast<void>(m_device->SetEventMask(0));
    {
        std::lock_guard consumer(m_consumerMutex);
        m_bAwaitingRoom = false;
    }
    m_room.notify_one();
    m_lineTurn.wait(lock, [this] { return !m_bReaderLooking; });
    if (m_bRunning) {
        static_cast<void>(m_device->SetEventMask(kEventRxChar));
    }
}

void CSerialPort::HandBackLine() {
    {
        std::lock_guard lock(m_lineMutex);
        m_bLineTaken = false;
        // A stop or an end that ended the consumer's wait left the mask cleared.
        if (m_bRunning) {
            static_cast<void>(m_device->SetEventMask(kEventRxChar));
        }
    }
    m_lineTurn.notify_all();
}

void CSerialPort::InterruptConsumerWatch() {
    std::lock_guard lock(m_lineMutex);
    if (m_bLineTaken) {
        static_cast<void>(m_device->SetEventMask(0));
    }
}

bool CSerialPort::ConsumerWatches() const {
    return m_nSleepers.load(std::memory_order_relaxed) != 0 ||
           m_bLineTaken.load(std::memory_order_relaxed);
}

bool CSerialPort::QueueHoldsBytes() const {
    return m_rxQueue.m_nHead.load(std::memory_order_acquire) !=
           m_rxQueue.m_nTail.load(std::memory_order_acquire);
}

void CSerialPort::WakeStoppedConsumer() {
    {
        // Under the lock, so a consumer about to sleep sees the stop or is woken for it.
        std::lock_guard lock(m_arrivalMutex);
    }
    m_arrival.notify_all();
    InterruptConsumerWatch();
}

void CSerialPort::WatchLine(const std::stop_token& stop) {
    // A wait is for news: what came before the last look has been taken, unless a look is owed.
    if (m_bLookBeforeWait.exchange(false)) {
        DrainInput();
    }
    ReaderState state;
    while (m_bRunning && !stop.stop_requested() && !m_bInputEnded &&
           (state.bHeldBack || !QueueHoldsBytes())) {
        state = WaitAndDrain(state);
    }
}

CSerialPort::ReaderState CSerialPort::WaitAndDrain(ReaderState state) {
    const std::uint64_t nMarkEndBefore = m_nMarkEnd.load(std::memory_order_relaxed);
    const std::uint32_t nGather = state.bFlowing ? BytesToGather() : 0;
    if (nGather != 0) {
        // Half a byte time more, so that the last byte planned for has surely come.
        const auto dwPauseUs = static_cast<std::uint32_t>((2 * nGather + 1) * m_nByteTimeNs / 2000);
        static_cast<void>(m_device->Pause(dwPauseUs));  // a failed pause is a shorter one
        const std::uint32_t nRead = DrainInput();
        // Fewer bytes than planned mean the stream slowed or broke off, or the queue is full.
        const bool bShort = nRead < nGather;
        return {nRead != 0, HandOver(bShort || MarkCameSince(nMarkEndBefore))};
    }
    std::uint32_t dwEvents = 0;
    const std::uint32_t dwTimeoutMs = state.bHeldBack ? kHeldBackLimitMs : kWaitForever;
    if (m_device->WaitEvent(&dwEvents, dwTimeoutMs).Code() == kErrorGenFailure) {
        ReportLineGone();
    }
    if ((dwEvents & kEventRxChar) == 0) {
        // Nothing more has come for a while: what was held back goes to the consumer now.
        if (state.bHeldBack) {
            HandOver(true);
        }
        return {};
    }
    const std::uint32_t nRead = DrainInput();
    if (nRead == 0) {
        return {false, state.bHeldBack};
    }
    return {true, HandOver(MarkCameSince(nMarkEndBefore))};
}

bool CSerialPort::MarkCameSince(std::uint64_t nMarkEndBefore) const {
    return m_nMarkEnd.load(std::memory_order_relaxed) != nMarkEndBefore;
}

std::uint64_t CSerialPort::PossibleEnd() const {
    const std::uint64_t nExpectedEnd = m_nExpectedEnd.load(std::memory_order_relaxed);
    // A mark the consumer has not yet looked past may end the stream soon after it.
    const std::uint64_t nMarkEnd = m_nMarkEnd.load(std::memory_order_relaxed);
    if (nMarkEnd <= m_nExpectedFrom.load(std::memory_order_relaxed)) {
        return nExpectedEnd;
    }
    return std::min<std::uint64_t>(nExpectedEnd,
                                   nMarkEnd + m_nTailAfterMark.load(std::memory_order_relaxed));
}

bool CSerialPort::HandOver(bool bAlways) {
    {
        std::lock_guard lock(m_arrivalMutex);
        // The consumer is woken once its stream may be complete. One that watches the line
        // itself is held back only while the bytes gather: once the next look waits for the
        // next byte anyway, it takes what has come and works through it while the rest comes,
        // not all of it after the last byte.
        if (!bAlways && PossibleEnd() > m_nReceived.load(std::memory_order_relaxed) &&
            (!m_bLineTaken || BytesToGather() != 0)) {
            return true;
        }
    }
    m_arrival.notify_all();
    return false;
}

std::uint32_t CSerialPort::BytesToGather() const {
    const std::uint64_t nReceived = m_nReceived.load(std::memory_order_relaxed);
    const std::uint64_t nByteTimeNs = m_nByteTimeNs.load(std::memory_order_relaxed);
    if (!m_bMayGather.load(std::memory_order_relaxed) || nByteTimeNs == 0) {
        return 0;
    }
    // The last bytes are watched for, so that the last one is taken the moment it comes even
    // when a pause ends late.
    const std::uint64_t nWatched = std::max(kWatchedBytes, kWatchedTailNs / nByteTimeNs);
    const std::uint64_t nEnd = PossibleEnd();
    if (nEnd <= nReceived + nWatched) {
        return 0;
    }
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(nEnd - nReceived - nWatched, kMaxPauseUs * 1000ULL / nByteTimeNs));
}

std::uint32_t CSerialPort::DrainInput() {
    std::uint32_t nTotal = 0;
    for (;;) {
        // A full queue gives a region of nothing, which leaves what waits in the driver.
        bool bMoreMayWait = true;
        std::uint32_t nRead = 0;
        do {
            nRead = DrainOnce(&bMoreMayWait);
            nTotal += nRead;
        } while (bMoreMayWait && nRead != 0);
        // A consumer that has taken the line over makes room itself once it returns, and looks
        // again before its next wait: no event will announce what is left.
        if (bMoreMayWait && m_bLineTaken) {
            m_bLookBeforeWait = true;
            return nTotal;
        }
        if (!bMoreMayWait || !m_bRunning) {
            return nTotal;
        }
        // The queue is full and bytes wait in the driver that no further event will announce:
        // the consumer gets what is queued, and the reader reads on once it has taken enough.
        // No byte is dropped: the sender is held back by the line's own flow control (a
        // socket's window, a terminal's buffer).
        HandOver(true);
        WaitForRoom();
    }
}

bool CSerialPort::RoomToResume() const {
    // Half the queue, so that the reader wakes once per many bytes taken, not for each.
    return m_rxQueue.FreeBytes() >= m_rxQueue.m_nSize / 2;
}

void CSerialPort::WaitForRoom() {
    std::unique_lock lock(m_consumerMutex);
    m_bAwaitingRoom = true;
    m_room.wait(
        lock, [this] { return !m_bAwaitingRoom || RoomToResume() || !m_bRunning || m_bLineTaken; });
    m_bAwaitingRoom = false;
}

void CSerialPort::ReportRoom() {
    if (m_bAwaitingRoom && (RoomToResume() || !m_bRunning)) {
        m_bAwaitingRoom = false;
        m_room.notify_one();
    }
}

std::uint32_t CSerialPort::DrainOnce(bool* pbMoreMayWait) {
    std::uint32_t nRead = 0;
    *pbMoreMayWait = false;
    {
        std::lock_guard lock(m_drainMutex);
        std::uint32_t nCount = 0;
        const DeviceError error = m_device->BytesWaiting(&nCount);
        if (error.Code() == kErrorGenFailure) {
            ReportLineGone();
        }
        if (!error.Ok() || nCount == 0) {
            return 0;
        }
        const std::uint32_t nWaiting = nCount;
        std::uint8_t* pRegion = m_rxQueue.GetWriteRegion(&nCount);
        if (!m_device->Read(pRegion, nCount, &nRead).Ok()) {
            nRead = 0;
        }
        // A read short of its region has taken all that was waiting. One that filled it leaves
        // more where the region was smaller than the count, or where the count may not tell all.
        *pbMoreMayWait = nRead == nCount && (nCount < nWaiting || !m_device->CountTellsAll());
        NoteLastMark(pRegion, nRead);
        m_rxQueue.CommitWrite(nRead);
        m_nReceived.fetch_add(nRead, std::memory_order_relaxed);
    }
    // Bytes a consumer sleeps on the port for or watches the line for are its own (a job's):
    // the owner, which hands bytes to a job only while none runs, is not disturbed.
    if (!ConsumerWatches()) {
        PostNotification(m_hWndNotify, m_nNotifyMsg, nRead);
    }
    return nRead;
}

void CSerialPort::NoteLastMark(const std::uint8_t* pBytes, std::uint32_t nCount) {
    const std::uint8_t mark = m_earlyEndMark.load(std::memory_order_relaxed);
    const std::uint8_t* pEnd = pBytes + nCount;
    const auto last =
        std::find(std::make_reverse_iterator(pEnd), std::make_reverse_iterator(pBytes), mark);
    if (last.base() != pBytes) {
        const auto nAfter = static_cast<std::uint64_t>(last.base() - pBytes);
        m_nMarkEnd.store(m_nReceived.load(std::memory_order_relaxed) + nAfter,
                         std::memory_order_relaxed);
    }
}

void CSerialPort::ReportLineGone() {
    if (!m_bLineGone.exchange(true)) {
        PostNotification(m_hWndNotify, WM_SERIAL_LINE_GONE, 0);
    }
}

void CSerialPort::EndInput() {
    {
        // Under the lock, so a consumer about to sleep sees the end or is woken for it.
        std::lock_guard lock(m_arrivalMutex);
        m_bInputEnded = true;
    }
    m_arrival.notify_all();
    InterruptConsumerWatch();
}

void CSerialPort::TakeNextCall() {
    m_bInputEnded = false;
    // Rearmed before the call goes: the next caller may come, and end, the moment it has.
    m_bLineGone = false;
    static_cast<void>(m_device->EndCall());  // a line without calls has none to end
}

void CSerialPort::WaitForInput(std::stop_token stop) {
    m_stopWake.Watch(stop);
    // Only the consumer itself takes the line over and hands it back.
    if (m_bLineTaken && m_bRunning) {
        WatchLine(stop);
        return;
    }
    std::unique_lock lock(m_arrivalMutex);
    m_nSleepers.fetch_add(1, std::memory_order_relaxed);
    m_arrival.wait(lock, [&] {
        return stop.stop_requested() || QueueHoldsBytes() || m_bInputEnded ||
               (m_bLineTaken && m_bRunning);
    });
    m_nSleepers.fetch_sub(1, std::memory_order_relaxed);
}

void CSerialPort::ExpectInput(const ExpectedStream& stream) {
    std::lock_guard lock(m_consumerMutex);
    m_earlyEndMark.store(stream.earlyEndMark, std::memory_order_relaxed);
    m_nTailAfterMark.store(stream.nTailAfterMark, std::memory_order_relaxed);
    m_bMayGather.store(stream.bMayGather, std::memory_order_relaxed);
    m_nExpectedFrom.store(m_nTaken, std::memory_order_relaxed);
    m_nExpectedEnd.store(m_nTaken + stream.nBytes, std::memory_order_relaxed);
}

void CSerialPort::DiscardInput() {
    std::lock_guard consumer(m_consumerMutex);
    std::lock_guard drain(m_drainMutex);
    // A closed device has nothing to discard; its failure says no more than that.
    static_cast<void>(m_device->PurgeInput());
    for (;;) {
        std::uint32_t nLength = static_cast<std::uint32_t>(m_rxQueue.m_nSize);
        m_rxQueue.GetReadRegion(&nLength);
        if (nLength == 0) {
            break;
        }
        m_rxQueue.CommitRead(nLength);
    }
    // Whatever the consumer was expecting is gone with the bytes.
    m_nTaken = m_nReceived.load(std::memory_order_relaxed);
    m_nExpectedFrom.store(m_nTaken, std::memory_order_relaxed);
    m_nExpectedEnd.store(m_nTaken, std::memory_order_relaxed);
    ReportRoom();
}

bool CSerialPort::ReadByte(std::uint8_t* pb) {
    std::lock_guard lock(m_consumerMutex);
    std::uint32_t nLength = 1;
    const std::uint8_t* pRegion = m_rxQueue.GetReadRegion(&nLength);
    if (nLength == 1) {
        *pb = *pRegion;
        ++m_nTaken;
    }
    m_rxQueue.CommitRead(nLength);
    ReportRoom();
    return nLength == 1;
}

bool CSerialPort::Write(const std::uint8_t* pBytes, std::uint32_t nCount) {
    return m_device->Write(pBytes, nCount).Ok();
}

bool CSerialPort::WriteByte(std::uint8_t b) {
    return Write(&b, 1);
}

bool CSerialPort::WriteText(const char* s) {
    return Write(reinterpret_cast<const std::uint8_t*>(s),
                 static_cast<std::uint32_t>(std::strlen(s)));
}

bool CSerialPort::Flush() {
    return m_device->Drain().Ok();
}
