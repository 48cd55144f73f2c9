// The window's own thread during whole paced transfers: the real window with its serial port
// and engine on the slave side of a pseudo-terminal, the remote-client emulator pacing the
// master side at the window's rate (ten bits a byte), and the Qt event loop on this thread. The
// figure is the window thread's CPU seconds per wall second, for what the transfer sends it: a
// notification per read of the line and one per sector.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QEventLoop>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/cpu_time.h"
#include "tests/support/random_image.h"
#include "tests/ui/dialog_harness.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs the exchange on the emulator's thread while this thread runs the window's event loop,
// and adds this thread's CPU seconds and the wall seconds until the exchange ended; false when
// the exchange did not complete.
template <typename Exchange>
bool RunPacedExchange(DialogHarness& harness, int bitsPerSecond, Exchange exchange, double* pCpu,
                      double* pWall) {
    FdRemoteLine line(harness.MasterFd(), bitsPerSecond);
    RemoteClient client(line);
    QEventLoop loop;
    bool completed = false;
    const double cpuStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto start = std::chrono::steady_clock::now();
    std::thread remote([&] {
        completed = exchange(client).outcome == RemoteOutcome::kCompleted;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    remote.join();
    *pWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *pCpu += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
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
    double cpu = 0;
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
    state.counters["window_cpu_share"] = cpu / wall;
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
