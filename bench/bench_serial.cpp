// The serial link under whole exchanges: the engine with the real serial port on one end of a
// pseudo-terminal and the remote-client emulator on the other. Unpaced, the figures are the
// wall time and the program's CPU seconds per image; paced at a line rate (ten bits a byte),
// the transfer time against the time the bytes need on the wire, and the program's CPU share.
// The same exchanges over a network line on the loopback interface (a listening line and a
// caller, raw and telnet) stand beside those over the pseudo-terminal.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <thread>

#include "engine/transfer_engine.h"
#include "net/line_device.h"
#include "platform/posix/directory.h"
#include "serial/serial_port.h"
#include "tests/support/cpu_time.h"
#include "tests/support/loopback_tcp.h"
#include "tests/support/random_image.h"
#include "tests/support/telnet_remote_line.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tools/fd_remote_line.h"
#include "tools/pseudo_terminal.h"
#include "tools/remote_client.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr auto kWaitLimit = std::chrono::seconds(60);

// What carries the line: a pseudo-terminal, or a TCP connection on the loopback interface to a
// listening network line, raw or telnet.
enum class Carrier { kPty, kTcpRaw, kTcpTelnet };

// Counts the data bytes that cross the line in both directions (telnet framing not counted).
class CountingLine : public RemoteLine {
public:
    CountingLine(int fd, int bitsPerSecond, bool bTelnet) : m_fdLine(fd, bitsPerSecond) {
        if (bTelnet) {
            m_telnet.emplace(m_fdLine);
        }
    }
    void Send(const std::uint8_t* p, std::size_t n) override {
        m_bytes += n;
        Data().Send(p, n);
    }
    bool Receive(std::uint8_t* pb, std::chrono::milliseconds timeout) override {
        const bool got = Data().Receive(pb, timeout);
        m_bytes += got ? 1 : 0;
        return got;
    }
    std::size_t TakeCount() { return std::exchange(m_bytes, 0); }

private:
    RemoteLine& Data() { return m_telnet ? static_cast<RemoteLine&>(*m_telnet) : m_fdLine; }

    FdRemoteLine m_fdLine;
    std::optional<TelnetRemoteLine> m_telnet;
    std::size_t m_bytes = 0;
};

// The network line's name for the carrier, on a port that was free a moment ago.
std::string ListenName(Carrier carrier, std::uint16_t* pTcp) {
    *pTcp = loopback::FreePort();
    return "listen://127.0.0.1:" + std::to_string(*pTcp) +
           (carrier == Carrier::kTcpTelnet ? "?telnet" : "");
}

// The program's side (port and engine in a directory of their own) and the emulator's side of
// one pseudo-terminal.
class SerialRig {
public:
    explicit SerialRig(int bitsPerSecond, Bytes image = RandomImage(7),
                       Carrier carrier = Carrier::kPty)
        : m_pty(OpenPty()),
          m_directory(m_dir.Path()),
          m_port(MakeLineDevice(nullptr)),
          m_engine(&m_port, &m_directory),
          m_ready(OpenPort(carrier, bitsPerSecond > 0 ? bitsPerSecond : 115200)),
          m_line(carrier == Carrier::kPty ? m_pty.MasterFd() : m_socket.Get(), bitsPerSecond,
                 carrier == Carrier::kTcpTelnet),
          m_remote(m_line, std::chrono::seconds(10)),
          m_image(std::move(image)) {
        m_dir.WriteFile("BENCH.DSK", m_image);
    }
    ~SerialRig() { unsetenv("ORVENDEL_COM1"); }

    bool Ready() const { return m_ready; }
    const Bytes& Image() const { return m_image; }
    RemoteClient& Remote() { return m_remote; }
    CountingLine& Line() { return m_line; }
    void Remove(const std::string& name) { fs::remove(m_dir.PathOf(name)); }
    void AddFile(const std::string& name) { m_dir.WriteFile(name, Bytes{1}); }

    // Sends the bytes as the remote machine and hands the first to the engine, as the window
    // does with a command byte.
    bool SendCommand(const Bytes& bytes) {
        m_line.Send(bytes.data(), bytes.size());
        std::uint8_t command = 0;
        if (!WaitUntil([&] { return m_port.ReadByte(&command); }, kWaitLimit)) {
            return false;
        }
        return m_engine.OnCommandByte(command);
    }
    // Reads what the program sends until `last` has come; false if the line falls silent.
    bool ReceiveUntil(std::uint8_t last) {
        std::uint8_t b = 0;
        while (m_line.Receive(&b, std::chrono::seconds(10))) {
            if (b == last) {
                return true;
            }
        }
        return false;
    }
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
        if (WaitUntil([&] { return m_port.ReadByte(&command); }, kWaitLimit)) {
            m_engine.OnCommandByte(command);
        }
        auto result = remote.get();
        WaitUntil([&] { return m_engine.m_pJob.load() == nullptr; }, kWaitLimit);
        *pCpu += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart - remoteCpu -
                 (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mainStart);
        return result;
    }

private:
    // Opens the port on the pseudo-terminal, or listening, with the emulator's call made.
    bool OpenPort(Carrier carrier, int bitsPerSecond) {
        setenv("ORVENDEL_COM1", m_pty.SlavePath().c_str(), 1);
        m_port.Init(32768);
        if (carrier == Carrier::kPty) {
            return m_port.Open(1, bitsPerSecond);
        }
        std::uint16_t tcp = 0;
        const bool bOpen = m_port.Open(ListenName(carrier, &tcp), bitsPerSecond);
        m_socket = loopback::Connect(tcp);
        return bOpen && m_socket.IsValid();
    }

    static PseudoTerminal OpenPty() {
        std::string error;
        std::optional<PseudoTerminal> pty = PseudoTerminal::Open(&error);
        if (!pty) {
            throw std::runtime_error(error);
        }
        return std::move(*pty);
    }

    PseudoTerminal m_pty;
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

// One fetch ('R') of the whole image; false when it did not arrive intact.
bool Fetch(SerialRig& rig, double* pCpu) {
    FetchRequest request;
    request.name = {"BENCH.DSK"};
    const FetchResult result = rig.Exchange([&] { return rig.Remote().FetchImage(request); }, pCpu);
    return result.outcome == RemoteOutcome::kCompleted && result.image == rig.Image();
}

// One send ('S') of the whole image into a new file, removed again afterwards.
bool Send(SerialRig& rig, double* pCpu) {
    SendRequest request;
    request.name = {"COPY.DSK"};
    request.image = rig.Image();
    const SendResult result = rig.Exchange([&] { return rig.Remote().SendImage(request); }, pCpu);
    rig.Remove("COPY.DSK");
    return result.outcome == RemoteOutcome::kCompleted;
}

using Transfer = bool (*)(SerialRig&, double*);

// Unpaced: wall time per image (the benchmark's real time) and the program's CPU per image.
void RunUnpaced(benchmark::State& state, Transfer transfer, Carrier carrier = Carrier::kPty) {
    SerialRig rig(0, RandomImage(7), carrier);
    if (!rig.Ready()) {
        state.SkipWithError("the port did not open");
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        if (!transfer(rig, &cpu)) {
            state.SkipWithError("the transfer failed");
            return;
        }
    }
    state.counters["program_cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

// Paced at the rate: the transfer time over the wire-time limit of the bytes that crossed, and
// the program's CPU seconds per wall second.
void RunPaced(benchmark::State& state, Transfer transfer, std::int64_t rate,
              Bytes image = RandomImage(7), Carrier carrier = Carrier::kPty) {
    const auto bitsPerSecond = static_cast<int>(rate);
    SerialRig rig(bitsPerSecond, std::move(image), carrier);
    if (!rig.Ready()) {
        state.SkipWithError("the port did not open");
        return;
    }
    double cpu = 0;
    double wall = 0;
    double wireLimit = 0;
    for (auto _ : state) {
        rig.Line().TakeCount();
        const auto start = std::chrono::steady_clock::now();
        if (!transfer(rig, &cpu)) {
            state.SkipWithError("the transfer failed");
            return;
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        wireLimit += static_cast<double>(rig.Line().TakeCount()) * 10.0 / bitsPerSecond;
    }
    state.counters["time_over_wire_limit"] = wall / wireLimit;
    state.counters["program_cpu_share"] = cpu / wall;
}

// What the program is left waiting for in the waiting benchmark.
enum class Waiting { kConnectedIdle, kFileName, kAck, kPagePause, kRestOfPacket };

// Brings the rig into the state and returns once the program waits there.
bool StartWaiting(SerialRig& rig, Waiting waiting) {
    const Bytes fetch = {'R', 'B', 'E', 'N', 'C', 'H', '.', 'D', 'S', 'K', 0x00};
    switch (waiting) {
        case Waiting::kConnectedIdle:
            return true;
        case Waiting::kFileName:
            return rig.SendCommand({'R'});
        case Waiting::kAck:
            return rig.SendCommand(fetch) && rig.ReceiveUntil(0x00);
        case Waiting::kPagePause:
            // Enough names for more than one screenful; the pause ends with 0x00 0x01.
            for (int i = 0; i < 90; ++i) {
                rig.AddFile("F" + std::to_string(i) + ".DSK");
            }
            return rig.SendCommand({'D'}) && rig.ReceiveUntil(0x01);
        case Waiting::kRestOfPacket: {
            // A receive whose remote machine falls silent a hundred bytes into the first packet.
            const Bytes receive = {'S', 'W', 'A', 'I', 'T', '.', 'D', 'S', 'K', 0x00};
            if (!rig.SendCommand(receive) || !rig.ReceiveUntil(0x00)) {
                return false;
            }
            const Bytes firstBytes(100, 0x01);
            rig.Line().Send(firstBytes.data(), firstBytes.size());
            return true;
        }
    }
    return false;
}

// Connected and waiting for the remote machine: the program's CPU seconds per wall second.
void BM_Waiting(benchmark::State& state) {
    SerialRig rig(115200);
    if (!rig.Ready() || !StartWaiting(rig, static_cast<Waiting>(state.range(0)))) {
        state.SkipWithError("the wait could not be set up");
        return;
    }
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double cpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    }
    state.counters["program_cpu_share"] = cpu / wall;
    rig.ResetEngine();
}

void BM_SerialFetchImage(benchmark::State& state) {
    RunUnpaced(state, Fetch);
}
void BM_SerialSendImage(benchmark::State& state) {
    RunUnpaced(state, Send);
}
void BM_PacedFetchImage(benchmark::State& state) {
    RunPaced(state, Fetch, state.range(0));
}
void BM_PacedSendImage(benchmark::State& state) {
    RunPaced(state, Send, state.range(0));
}
// Every packet ends in a run, sooner than the program can know in advance.
void BM_PacedSendSparseImage(benchmark::State& state) {
    RunPaced(state, Send, state.range(0), SparseImage(7));
}
// Files of noise whose last sectors end in runs, with empty sectors between them.
void BM_PacedSendFilesImage(benchmark::State& state) {
    RunPaced(state, Send, state.range(0), FilesImage(7));
}

// The same over the carrier state.range(0) names (0 the pseudo-terminal, 1 raw TCP, 2 telnet),
// unpaced, and paced at state.range(1) bit/s.
void BM_CarrierFetchImage(benchmark::State& state) {
    RunUnpaced(state, Fetch, static_cast<Carrier>(state.range(0)));
}
void BM_CarrierSendImage(benchmark::State& state) {
    RunUnpaced(state, Send, static_cast<Carrier>(state.range(0)));
}
void BM_CarrierPacedFetchImage(benchmark::State& state) {
    RunPaced(state, Fetch, state.range(1), RandomImage(7), static_cast<Carrier>(state.range(0)));
}
void BM_CarrierPacedSendImage(benchmark::State& state) {
    RunPaced(state, Send, state.range(1), RandomImage(7), static_cast<Carrier>(state.range(0)));
}

BENCHMARK(BM_SerialFetchImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SerialSendImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PacedFetchImage)
    ->Arg(19200)
    ->Arg(115200)
    ->Arg(256000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_PacedSendImage)
    ->Arg(19200)
    ->Arg(115200)
    ->Arg(256000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_PacedSendSparseImage)
    ->Arg(115200)
    ->Arg(256000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_PacedSendFilesImage)
    ->Arg(115200)
    ->Arg(256000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_CarrierFetchImage)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_CarrierSendImage)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_CarrierPacedFetchImage)
    ->ArgsProduct({{0, 1, 2}, {115200}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_CarrierPacedSendImage)
    ->ArgsProduct({{0, 1, 2}, {115200}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
// 0: connected and idle; 1: a job waits for the file name; 2: for the ACK; 3: at a page pause;
// 4: for the rest of a packet.
BENCHMARK(BM_Waiting)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
