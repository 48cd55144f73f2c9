// The window's own thread during whole paced transfers: the real window with its serial port
// and engine on the slave side of a pseudo-terminal, the remote-client emulator pacing the
// master side at the window's rate (ten bits a byte), and the Qt event loop on this thread. The
// figure is the window thread's CPU seconds per wall second, for what the transfer sends it.
// Beside it, the window program's share (all its threads: the window, the reader, the worker)
// against the share of the real orvendel-serve process on the same paced send; the goal is a
// program_over_server of 1.5 or less. Run it under a real X server (QT_QPA_PLATFORM=xcb with
// DISPLAY set, e.g. xvfb-run) to measure drawing too; docs/building.md has the figures.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QEventLoop>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/cpu_time.h"
#include "tests/support/random_image.h"
#include "tests/support/serve_process.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/dialog_harness.h"
#include "tools/pseudo_terminal.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// CPU seconds of one exchange: the window thread's, and the window program's (the process's
// less the emulator's thread).
struct ExchangeCpu {
    double window = 0;
    double program = 0;
};

// Runs the exchange on the emulator's thread while this thread runs the window's event loop,
// and adds the CPU seconds and the wall seconds until the exchange ended; false when the
// exchange did not complete.
template <typename Exchange>
bool RunPacedExchange(DialogHarness& harness, int bitsPerSecond, Exchange exchange,
                      ExchangeCpu* pCpu, double* pWall) {
    FdRemoteLine line(harness.MasterFd(), bitsPerSecond);
    RemoteClient client(line);
    QEventLoop loop;
    bool completed = false;
    const double cpuStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double processStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    double remoteCpu = 0;
    const auto start = std::chrono::steady_clock::now();
    std::thread remote([&] {
        const double remoteStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        completed = exchange(client).outcome == RemoteOutcome::kCompleted;
        remoteCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - remoteStart;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    remote.join();
    *pWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pCpu->window += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
    pCpu->program += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart - remoteCpu;
    return completed;
}

void RunWindowBenchmark(benchmark::State& state, bool fetch) {
    const auto bitsPerSecond = static_cast<int>(state.range(0));
    const std::string rate = std::to_string(bitsPerSecond);
    DialogHarness harness;
    const Bytes image = RandomImage(7);
    const std::string folder = harness.WorkingDirectory().toStdString();
    std::ofstream(folder + "/BENCH.DSK", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<long>(image.size()));
    CTransferDlg* dlg = harness.StartConnected({"1", rate.c_str()});
    if (!dlg->m_logic.m_port.m_bRunning) {
        state.SkipWithError("the window did not connect");
        return;
    }
    ExchangeCpu cpu;
    double wall = 0;
    for (auto _ : state) {
        bool completed = false;
        if (fetch) {
            FetchRequest request;
            request.name = {"BENCH.DSK"};
            completed = RunPacedExchange(
                harness, bitsPerSecond, [&](RemoteClient& c) { return c.FetchImage(request); },
                &cpu, &wall);
        } else {
            SendRequest request;
            request.name = {"COPY" + std::to_string(state.iterations()) + ".DSK"};
            request.image = image;
            completed = RunPacedExchange(
                harness, bitsPerSecond, [&](RemoteClient& c) { return c.SendImage(request); }, &cpu,
                &wall);
        }
        if (!completed) {
            state.SkipWithError("the transfer did not complete");
            return;
        }
    }
    state.counters["window_cpu_share"] = cpu.window / wall;
    state.counters["program_cpu_share"] = cpu.program / wall;
}

// The share of one core the orvendel-serve process uses during a paced send into a new folder.
double ServerShareDuringPacedSend(int bitsPerSecond, const Bytes& image) {
    std::string error;
    std::optional<PseudoTerminal> terminal = PseudoTerminal::Open(&error);
    TempDir dir{"orvendel-bench"};
    if (!terminal) {
        return -1;
    }
    ServeProcess serve(std::vector<std::string>{"--port", terminal->SlavePath(), "--dir",
                                                dir.Path(), "--speed",
                                                std::to_string(bitsPerSecond)});
    if (!serve.WaitForOutput("Serving", std::chrono::seconds(30))) {
        return -1;
    }
    FdRemoteLine line(terminal->MasterFd(), bitsPerSecond);
    RemoteClient client(line);
    SendRequest request;
    request.name = {"COPY.DSK"};
    request.image = image;
    const double cpuStart = ProcessCpuSeconds(serve.Pid());
    const auto start = std::chrono::steady_clock::now();
    if (client.SendImage(request).outcome != RemoteOutcome::kCompleted) {
        return -1;
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return (ProcessCpuSeconds(serve.Pid()) - cpuStart) / wall;
}

// The window program against the server on the same paced send: the shares and their ratio.
void BM_WindowAgainstServerDuringPacedSend(benchmark::State& state) {
    const auto bitsPerSecond = static_cast<int>(state.range(0));
    const double serverShare = ServerShareDuringPacedSend(bitsPerSecond, RandomImage(7));
    if (serverShare < 0) {
        state.SkipWithError("the server's send did not complete");
        return;
    }
    RunWindowBenchmark(state, false);
    state.counters["server_cpu_share"] = serverShare;
    state.counters["program_over_server"] = state.counters["program_cpu_share"] / serverShare;
}

void BM_WindowDuringPacedFetch(benchmark::State& state) {
    RunWindowBenchmark(state, true);
}
void BM_WindowDuringPacedSend(benchmark::State& state) {
    RunWindowBenchmark(state, false);
}

BENCHMARK(BM_WindowDuringPacedFetch)
    ->Arg(115200)
    ->Arg(256000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_WindowDuringPacedSend)
    ->Arg(115200)
    ->Arg(256000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_WindowAgainstServerDuringPacedSend)
    ->Arg(115200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // The window needs no screen to be measured.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
