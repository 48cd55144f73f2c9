#pragma once
// The program's side of a whole exchange for the benchmarks: the real serial port and engine on
// one end of a line, the emulator of the remote client on the other. The line is a
// pseudo-terminal, a TCP connection on the loopback interface to a listening network line (raw
// or telnet), or a pseudo-terminal behind a USB adapter's receive delay.

#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/adapter_relay.h"
#include "engine/transfer_engine.h"
#include "platform/posix/directory.h"
#include "platform/posix/file_descriptor.h"
#include "serial/serial_port.h"
#include "tests/support/cpu_time.h"
#include "tests/support/random_image.h"
#include "tests/support/telnet_remote_line.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tools/fd_remote_line.h"
#include "tools/pseudo_terminal.h"
#include "tools/remote_client.h"

using Bytes = std::vector<std::uint8_t>;

inline constexpr auto kRigWaitLimit = std::chrono::seconds(60);

// What carries the line: a pseudo-terminal, or a TCP connection on the loopback interface to a
// listening network line, raw or telnet.
enum class Carrier { kPty, kTcpRaw, kTcpTelnet };

// Counts the data bytes that cross the line in both directions (telnet framing not counted).
class CountingLine : public RemoteLine {
public:
    CountingLine(int fd, int bitsPerSecond, bool bTelnet);
    void Send(const std::uint8_t* p, std::size_t n) override;
    bool Receive(std::uint8_t* pb, std::chrono::milliseconds timeout) override;
    std::size_t TakeCount() { return std::exchange(m_bytes, 0); }

private:
    RemoteLine& Data() { return m_telnet ? static_cast<RemoteLine&>(*m_telnet) : m_fdLine; }

    FdRemoteLine m_fdLine;
    std::optional<TelnetRemoteLine> m_telnet;
    std::size_t m_bytes = 0;
};

// A new pseudo-terminal pair in raw mode; throws when none can be had.
PseudoTerminal OpenRawPty();

// What stands between the emulator and a pseudo-terminal line: nothing, or an adapter that holds
// received bytes back for this long (nullopt: no adapter).
using AdapterDelay = std::optional<std::chrono::milliseconds>;

// The program's side (port and engine in a directory of their own) and the emulator's side of
// one line.
class SerialRig {
public:
    explicit SerialRig(int bitsPerSecond, Bytes image = RandomImage(7),
                       Carrier carrier = Carrier::kPty, AdapterDelay adapter = std::nullopt);
    ~SerialRig();

    bool Ready() const { return m_ready; }
    const Bytes& Image() const { return m_image; }
    RemoteClient& Remote() { return m_remote; }
    CountingLine& Line() { return m_line; }
    void Remove(const std::string& name);
    void AddFile(const std::string& name);

    // Sends the bytes as the remote machine and hands the first to the engine, as the window
    // does with a command byte.
    bool SendCommand(const Bytes& bytes);
    // Reads what the program sends until `last` has come; false if the line falls silent.
    bool ReceiveUntil(std::uint8_t last);
    void ResetEngine() { m_engine.Reset(); }

    // Runs the remote side on its own thread and hands its command byte to the engine, as the
    // window does; returns the remote side's result once the engine is idle again. Adds the CPU
    // seconds of the program's threads (everything but the emulator and this thread) to *pCpu.
    template <class RemoteSide>
    auto Exchange(RemoteSide remoteSide, double* pCpu) -> decltype(remoteSide()) {
        const double processStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double mainStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        double remoteCpu = 0;
        auto remote = std::async(std::launch::async, [&] {
            const double start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            auto result = remoteSide();
            remoteCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
            return result;
        });
        std::uint8_t command = 0;
        if (WaitUntil([&] { return m_port.ReadByte(&command); }, kRigWaitLimit)) {
            m_engine.OnCommandByte(command);
        }
        auto result = remote.get();
        WaitUntil([&] { return m_engine.m_pJob.load() == nullptr; }, kRigWaitLimit);
        *pCpu += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart - remoteCpu -
                 (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mainStart);
        return result;
    }

private:
    // Opens the port on the pseudo-terminal, or listening, with the emulator's call made.
    bool OpenPort(Carrier carrier, int bitsPerSecond);
    // The descriptor the emulator talks on.
    int RemoteFd(Carrier carrier) const;

    PseudoTerminal m_pty;
    std::unique_ptr<AdapterRelay> m_relay;
    TempDir m_dir{"orvendel-bench"};
    CPosixDirectory m_directory;
    CSerialPort m_port;
    CTransferEngine m_engine;
    CFileDescriptor m_socket;
    bool m_ready = false;
    CountingLine m_line;
    RemoteClient m_remote;
    Bytes m_image;
};

// One fetch ('R') of the whole image from any rig; false when it did not arrive intact.
template <class Rig>
bool Fetch(Rig& rig, double* pCpu) {
    FetchRequest request;
    request.name = {"BENCH.DSK"};
    const FetchResult result = rig.Exchange([&] { return rig.Remote().FetchImage(request); }, pCpu);
    return result.outcome == RemoteOutcome::kCompleted && result.image == rig.Image();
}

// One send ('S') of the whole image into a new file, removed again afterwards.
template <class Rig>
bool Send(Rig& rig, double* pCpu) {
    SendRequest request;
    request.name = {"COPY.DSK"};
    request.image = rig.Image();
    const SendResult result = rig.Exchange([&] { return rig.Remote().SendImage(request); }, pCpu);
    rig.Remove("COPY.DSK");
    return result.outcome == RemoteOutcome::kCompleted;
}

using Transfer = bool (*)(SerialRig&, double*);
