#pragma once
// The transfer engine: one worker thread that sleeps until the window hands it a command byte,
// then runs the matching job (directory listing, image send, image receive) over a BytePort.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/notifications.h"
#include "base/protocol.h"
#include "engine/byte_port.h"
#include "platform/wake_signal.h"
#include "platform/working_directory.h"

class CTransferEngine {
public:
    using TransferJob = void (CTransferEngine::*)();

    // Reads the time in milliseconds; the summaries measure a transfer with it.
    using Clock = std::function<std::int64_t()>;

    // Starts the worker; it waits idle for the first command. The jobs work in the process's
    // current directory.
    explicit CTransferEngine(BytePort* pPort);
    // The same, working in the given directory, which must outlive the engine.
    CTransferEngine(BytePort* pPort, WorkingDirectory* pDirectory);
    // Stops the worker (ending a running job early) and waits until it has ended.
    ~CTransferEngine();
    CTransferEngine(const CTransferEngine&) = delete;
    CTransferEngine& operator=(const CTransferEngine&) = delete;

    // Replaces the clock (a steady clock by default); call while no job is set.
    void SetClock(Clock clock);
    // Works in this directory from the next job on; call while no job is set.
    void SetDirectory(std::unique_ptr<WorkingDirectory> pDirectory);

    // Worker control, on the window thread.
    void Start();
    void Stop(bool bWait);
    void Reset();

    // Hands a command byte to the engine (only while no job is set). Returns true when the byte
    // selected a job and the worker was woken.
    bool OnCommandByte(std::uint8_t ch);

    // Byte input and output, on the worker thread. Written bytes gather in an output buffer
    // that goes to the port in one write before every read and at the end of each job, so a
    // packet, a status byte or a page of the listing leaves in one piece. ReadByte sleeps
    // while nothing has been received; a Stop wakes it. Once the line's input has ended and
    // nothing is left to take, it stops the job (it returns 0) as a Stop would.
    std::uint8_t ReadByte();
    bool WriteByte(std::uint8_t b);
    bool WriteText(const char* s);
    // Sends what is buffered, then returns once every byte has left the port.
    bool FlushOutput();

    // CRC-16/XMODEM.
    void BuildCrcTable();
    std::uint16_t Crc16(const std::uint8_t* p, std::int32_t len) const;

    // Sector packets.
    void SendSector(std::uint8_t* pBuffer, int nChunk, int nTrack, int nSector);
    void ReceiveSector(std::uint8_t* pBuffer, int nChunk, int nTrack, int nSector);

    // The jobs.
    void ReadFileName(char* name);
    void SendImage();
    void ReceiveImage();
    void ListDirectory();

    std::int32_t m_crcTable[256];
    std::uint8_t m_trackBuffer[protocol::kChunkBytes];
    // Room for the longest entry name the file system allows (255 bytes) and its terminator: a
    // name cut short on the line is replaced by the whole name of the file it stands for.
    char m_fileName[256];
    // The file name and the longest result text after it (at most 54 characters).
    char m_summary[sizeof m_fileName + 80];
    BytePort* m_pPort;
    // Set by the owner before the first command byte can arrive; null posts nothing.
    NotifyTarget* m_hWndNotify = nullptr;
    // Clear when the job in progress is to stop: by a Stop, or by a read past the end of the
    // input; the worker itself runs until a Stop.
    std::atomic<int> m_bRunning{0};
    // Non-null while a worker exists; the worker clears it as its very last act.
    std::atomic<std::thread*> m_pThread{nullptr};
    // The job slot: null when idle, else the job the worker is about to run or is running.
    // The window reads it as the engine's busy test.
    std::atomic<const TransferJob*> m_pJob{nullptr};

private:
    static void WorkerProc(CTransferEngine* pEngine);
    // Hands the output buffer to the port in one write and empties it.
    bool SendPendingOutput();

    // Sector packets.
    bool SendPacket(const std::uint8_t* pSector);
    bool ReceivePacket(std::uint8_t* pSector);
    void ExpectRestOfPacket(int nDecoded, bool bMayGather);
    void PostBadCrc(int nChunk, int nTrack, int nSector);

    // Image jobs.
    using SectorMover = void (CTransferEngine::*)(std::uint8_t*, int, int, int);
    bool WaitForAck();
    bool MoveChunk(int nChunk, SectorMover move);
    bool SendChunks(CImageFile& file, bool* pReadFailed);
    bool ReceiveChunks(CImageFile& file, bool* pWriteFailed);
    bool Preallocate(CImageFile& file);
    void CompleteFileName();
    void RefuseTransfer(std::uint8_t status, std::uint32_t msg);
    enum class Outcome { kAborted, kWithErrors, kSuccess };
    Outcome OutcomeOf(bool bWithErrors) const;
    void FinishTransfer(bool bSend, std::int64_t start, Outcome outcome);

    // Directory listing.
    void SendEntries(const std::vector<std::string>& entries, std::size_t headerLength);
    void SendSpaces(int count);

    // Sectors of the transfer under way that have crossed the line whole.
    int m_nSectorsMoved = 0;
    // Packets received in a row that no run made shorter than announced.
    int m_nDensePackets = 0;
    std::unique_ptr<WorkingDirectory> m_ownedDirectory;
    WorkingDirectory* m_pDirectory;
    Clock m_clock;
    CWakeSignal m_lockWake;
    // Requested by Stop: ends a ReadByte that sleeps on the port. A fresh one for each worker.
    std::stop_source m_stopSource;
    std::vector<std::uint8_t> m_output;
    std::thread m_workerThread;
};
