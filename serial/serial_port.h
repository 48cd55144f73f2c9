#pragma once
// The program's one link to the RS-232 line: opens a port by number at a rate of the rate table
// with 8 data bits, no parity and one stop bit, raises DTR, and runs a reader thread that moves
// received bytes into the receive queue and posts WM_SERIAL_DATA after each read that no
// consumer sleeps on the port for. While the queue is full the reader waits for the consumer to
// make room, then reads on what waited in the driver. While the consumer expects a stream of bytes,
// the reader wakes it only once the stream may be complete, and may let the bytes gather in the
// driver between looks instead of waking itself for each one. A consumer that takes the line
// over (a job) does the reader's looks itself while it waits for input, and the reader stands
// aside until the line is handed back: each byte reaches the job without a thread hop, and the
// job keeps waiting only while the bytes gather. A failing system operation is recorded by name
// and code; ReportError turns the record into words.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/message_owner.h"
#include "base/notifications.h"
#include "engine/byte_port.h"
#include "serial/ring_buffer.h"
#include "serial/stop_wake.h"

class DeviceError;   // platform/serial_device_error.h
class SerialDevice;  // platform/serial_device.h

struct RateEntry {
    std::int32_t nRate;        // bits per second as the user sees it
    std::uint32_t dwBaudRate;  // the value put into the line settings
};
inline constexpr int kRateCount = 15;
extern const RateEntry g_rateTable[kRateCount];

// The first supported rate at or above the request, else the last row.
std::uint32_t LookupRate(long nRequested);
// The rate of the row whose line value matches exactly, else the last row's.
std::int32_t RateToValue(std::uint32_t dwBaudRate);

class CSerialPort : public BytePort {
public:
    // A port over the system's serial devices.
    CSerialPort();
    // A port over the given device layer (tests use it to make an operation fail).
    explicit CSerialPort(std::unique_ptr<SerialDevice> device);
    // Closes the port if it is open.
    ~CSerialPort() override;
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    bool Init(std::uint32_t nQueueSize);
    bool Open(std::int32_t nPort, std::int32_t nSpeed);
    // The same for a device named by its path.
    bool Open(const std::string& devicePath, std::int32_t nSpeed);
    bool Close();
    // Hands the text for the recorded failure to the owner, which shows it in a message box.
    void ReportError(MessageOwner* pOwner) const;
    // The text ReportError shows.
    std::string ErrorText() const;
    // What the USB adapter of the port last opened costs and how to make it fast, when its
    // latency timer is long (adapter_note.h); empty otherwise.
    const std::string& AdapterNote() const { return m_strAdapterNote; }

    bool ReadByte(std::uint8_t* pb) override;
    void WaitForInput(std::stop_token stop) override;
    void ExpectInput(const ExpectedStream& stream) override;
    void TakeOverLine() override;
    void HandBackLine() override;
    bool WriteByte(std::uint8_t b);
    bool WriteText(const char* s);
    bool Flush() override;
    bool Write(const std::uint8_t* pBytes, std::uint32_t nCount) override;
    // The rate the line was last set to; 0 before the first Open.
    std::int32_t LineRate() const override { return m_nLineRate.load(); }
    // Forgets every received byte nobody has taken, in the queue and in the driver, so the
    // next byte looked at is the first to arrive from now on. For the one consumer, while it
    // is not reading (a Reset calls it once the job has stopped). Connected or not.
    void DiscardInput();
    bool ConfigureRate(std::int32_t nSpeed);
    // The owner's word, once the line is gone, that nothing more will be received: a consumer
    // waiting for input finds the end (a listening network line whose caller stopped sending,
    // whose call stays for the answers).
    void EndInput();
    bool InputEnded() const override { return m_bInputEnded; }
    // Ends the call of a listening network line whose caller has stopped sending, once what it
    // asked for is answered: the line stays open and takes the next caller, whose end is news
    // again.
    void TakeNextCall();

    // True from the moment Open starts the reader until Close begins: the link is connected.
    std::atomic<bool> m_bRunning{false};
    // Set by the window after Init; null posts nothing.
    NotifyTarget* m_hWndNotify = nullptr;
    std::uint32_t m_nNotifyMsg = WM_SERIAL_DATA;
    std::string m_strFailedCall;
    std::uint32_t m_dwLastError = 0;
    // What the system said of the failure, where it said it: its error number and the call
    // that failed ("open"); 0 and empty otherwise.
    int m_nSystemError = 0;
    std::string m_strSystemCall;
    CRingBuffer m_rxQueue;

private:
    static std::uint32_t ReaderThread(CSerialPort* pPort);
    // What the reader knows between two looks at the line.
    struct ReaderState {
        bool bFlowing = false;   // the last look found bytes
        bool bHeldBack = false;  // bytes are queued that the consumer was not woken for
    };
    // Arms the receive wait as the reader starts; false when the device refuses.
    bool ArmReaderWait();
    // The reader's turn at the line: waits while a consumer has taken it over, and then takes
    // what waits and starts *pState afresh; false once the port closes. EndReaderTurn lets a
    // consumer that waits for the line have it.
    bool BeginReaderTurn(ReaderState* pState);
    void EndReaderTurn();
    // Looks at the line in the consumer's own thread until a byte it may take has come, the
    // input has ended, the port closes or a stop is requested.
    void WatchLine(const std::stop_token& stop);
    // Ends the wait of the consumer that has taken the line over, so that it finds the stop or
    // the end it is to see; the mask stays cleared until the line is handed back.
    void InterruptConsumerWatch();
    // Ends the consumer's wait, asleep or watching the line, once its stop is requested.
    void WakeStoppedConsumer();
    // Whether what the queue holds is taken by a consumer that needs no waking: one that has
    // taken the line over, or one asleep in WaitForInput.
    bool ConsumerWatches() const;
    bool QueueHoldsBytes() const;
    // Waits until the next look at the line is due, then takes what has come and wakes the
    // consumer when it has something to do.
    ReaderState WaitAndDrain(ReaderState state);
    // Whether an early-end mark has been queued since the mark end was nMarkEndBefore.
    bool MarkCameSince(std::uint64_t nMarkEndBefore) const;
    // The received count at which the stream the consumer expects may be complete.
    std::uint64_t PossibleEnd() const;
    // Wakes a consumer asleep in WaitForInput, unless bAlways is false and its stream cannot be
    // complete yet; returns whether it held the bytes back.
    bool HandOver(bool bAlways);
    // How many bytes of the stream the consumer expects may gather in the driver before the
    // next look; 0 means the reader watches for the next character.
    std::uint32_t BytesToGather() const;
    // Moves every byte waiting in the driver into the queue, one read per contiguous region,
    // waiting for room whenever the queue is full; the count of bytes it queued.
    std::uint32_t DrainInput();
    // Waits until a consumer has emptied half the queue or the port closes.
    void WaitForRoom();
    // Whether the queue has the room WaitForRoom waits for; bytes waiting in the driver are
    // read again from then on.
    bool RoomToResume() const;
    // Wakes the reader from WaitForRoom once the room is there; under m_consumerMutex.
    void ReportRoom();
    // Opens the device with the given call ("CreateFile"), then configures it and starts the
    // reader.
    template <typename OpenDevice>
    bool OpenWith(OpenDevice openDevice, std::int32_t nSpeed);
    // Moves what one read finds into the queue and posts the count; returns the count of bytes
    // it queued, and in *pbMoreMayWait whether bytes (or news the device tells only to a look)
    // may still wait in the driver.
    std::uint32_t DrainOnce(bool* pbMoreMayWait);
    // Notes where the last early-end mark among bytes about to be queued lies.
    void NoteLastMark(const std::uint8_t* pBytes, std::uint32_t nCount);
    // Posts WM_SERIAL_LINE_GONE, the first time the device is found gone since Open.
    void ReportLineGone();
    bool ConfigureAndStartReader(std::int32_t nSpeed);
    bool StartReader();
    void EmptyQueue();
    // Records a failed operation (a non-zero code) and returns whether the operation succeeded.
    bool Check(const char* szCall, DeviceError error);

    std::unique_ptr<SerialDevice> m_device;
    std::string m_strAdapterNote;
    std::thread m_readerThread;
    // Held by a consumer around each ReadByte and by Open around emptying the queue: after a
    // Disconnect a running job may still poll the queue while the user connects again.
    std::mutex m_consumerMutex;
    // The reader waits on m_room, under m_consumerMutex, while the queue is full: the driver
    // will not tell it again of the bytes it holds, so the consumer that makes room does.
    std::condition_variable m_room;
    bool m_bAwaitingRoom = false;  // under m_consumerMutex
    // Held by the reader from its look at the driver until it has queued what it read, and by
    // DiscardInput, so no byte read before a discard is queued after it.
    std::mutex m_drainMutex;
    // Bytes queued since Open (the reader's count) and bytes taken or discarded since Open (the
    // consumer's, under m_consumerMutex); the queue holds the difference.
    std::atomic<std::uint64_t> m_nReceived{0};
    std::uint64_t m_nTaken = 0;
    // The stream the consumer expects: the received counts at its start and at its end, the
    // byte that may end it sooner, how many bytes may still follow that byte, and whether its
    // bytes may gather in the driver.
    std::atomic<std::uint64_t> m_nExpectedFrom{0};
    std::atomic<std::uint64_t> m_nExpectedEnd{0};
    std::atomic<std::uint8_t> m_earlyEndMark{0};
    std::atomic<std::uint32_t> m_nTailAfterMark{0};
    std::atomic<bool> m_bMayGather{false};
    // The received count just past the last early-end mark queued.
    std::atomic<std::uint64_t> m_nMarkEnd{0};
    // The time one byte takes on the line at the configured rate (ten bits a byte).
    std::atomic<std::uint32_t> m_nByteTimeNs{0};
    // The rate in bit/s; the worker reads it for a transfer's summary.
    std::atomic<std::int32_t> m_nLineRate{0};
    // Set once the reader has reported the device gone; cleared by Open.
    std::atomic<bool> m_bLineGone{false};
    // Set by EndInput; cleared by Open and TakeNextCall.
    std::atomic<bool> m_bInputEnded{false};
    // A sleeping consumer waits on m_arrival; the reader takes m_arrivalMutex between queueing
    // bytes and signalling, so a consumer that found the queue empty is asleep by then, and its
    // latest expectation is the one the reader goes by.
    std::mutex m_arrivalMutex;
    std::condition_variable m_arrival;
    // Consumers asleep in WaitForInput; changed under m_arrivalMutex.
    std::atomic<int> m_nSleepers{0};
    // Who looks at the line: the reader, or the consumer that has taken it over. The reader
    // looks only while it is not taken (m_bLineTaken), and says when it is looking; a consumer
    // taking the line waits on m_lineTurn until the reader has stopped. Arming and clearing the
    // event mask happen under m_lineMutex, as does the reader's start of each turn.
    std::mutex m_lineMutex;
    std::condition_variable m_lineTurn;
    std::atomic<bool> m_bLineTaken{false};
    bool m_bReaderLooking = false;  // under m_lineMutex
    // Set when bytes may wait in the driver that no event will announce to the consumer that
    // has taken the line over: as it takes the line, as a new line opens, and when the queue
    // filled while it had the line.
    std::atomic<bool> m_bLookBeforeWait{false};
    // Take-overs since Open, and those the reader has begun a turn after; under m_lineMutex.
    std::uint64_t m_nTakeOvers = 0;
    std::uint64_t m_nTakeOversSeen = 0;
    // The consumer's stop ends its wait; last, so that it is let go before what it wakes.
    CStopWake m_stopWake{[this] { WakeStoppedConsumer(); }};
};
