// The headless server as a user runs it: the real orvendel-serve process on one end of a
// pseudo-terminal, the emulator of the remote client on the other. The figure is the share of
// one core the server's process uses, idle on an open line and during a whole-image fetch paced
// at a line rate (ten bits a byte).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "tests/support/random_image.h"
#include "tests/support/serve_process.h"
#include "tests/support/temp_dir.h"
#include "tools/fd_remote_line.h"
#include "tools/pseudo_terminal.h"
#include "tools/remote_client.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kIdleWindow = std::chrono::seconds(3);

// CPU seconds all threads of the process have run so far (schedstat counts nanoseconds).
double ProcessCpuSeconds(pid_t pid) {
    double seconds = 0;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream schedstat(task.path() / "schedstat");
        double nanoseconds = 0;
        if (schedstat >> nanoseconds) {
            seconds += nanoseconds / 1e9;
        }
    }
    return seconds;
}

// The server serving a folder with one image on a new pseudo-terminal.
class ServeRig {
public:
    explicit ServeRig(int bitsPerSecond) : m_terminal(PseudoTerminal::Open(&m_error)) {
        if (!m_terminal) {
            return;
        }
        m_dir.WriteFile("BENCH.DSK", RandomImage(7));
        m_serve = std::make_unique<ServeProcess>(
            std::vector<std::string>{"--port", m_terminal->SlavePath(), "--dir", m_dir.Path(),
                                     "--speed", std::to_string(bitsPerSecond)});
        m_line = std::make_unique<FdRemoteLine>(m_terminal->MasterFd(), bitsPerSecond);
        m_client = std::make_unique<RemoteClient>(*m_line, std::chrono::seconds(10));
    }

    bool Ready() { return m_serve && m_serve->WaitForOutput("Serving"); }
    pid_t Pid() const { return m_serve->Pid(); }
    RemoteClient& Client() { return *m_client; }

private:
    std::string m_error;
    std::optional<PseudoTerminal> m_terminal;
    TempDir m_dir{"orvendel-bench"};
    std::unique_ptr<ServeProcess> m_serve;
    std::unique_ptr<FdRemoteLine> m_line;
    std::unique_ptr<RemoteClient> m_client;
};

// Measures the server's CPU share over what `run` does.
template <typename Run>
void MeasureShare(benchmark::State& state, ServeRig& rig, Run run) {
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double cpuStart = ProcessCpuSeconds(rig.Pid());
        const Clock::time_point start = Clock::now();
        if (!run()) {
            state.SkipWithError("the exchange failed");
            return;
        }
        wall += std::chrono::duration<double>(Clock::now() - start).count();
        cpu += ProcessCpuSeconds(rig.Pid()) - cpuStart;
    }
    state.counters["server_cpu_share"] = cpu / wall;
    state.counters["server_cpu_s"] = cpu;
}

void BM_ServeIdleOnOpenLine(benchmark::State& state) {
    ServeRig rig(115200);
    if (!rig.Ready()) {
        state.SkipWithError("the server did not start");
        return;
    }
    MeasureShare(state, rig, [] {
        // The window measured: the server has nothing to do but wait for the line.
        std::this_thread::sleep_for(kIdleWindow);
        return true;
    });
}
BENCHMARK(BM_ServeIdleOnOpenLine)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_ServePacedFetch(benchmark::State& state) {
    ServeRig rig(static_cast<int>(state.range(0)));
    if (!rig.Ready()) {
        state.SkipWithError("the server did not start");
        return;
    }
    MeasureShare(state, rig, [&] {
        FetchRequest fetch;
        fetch.name = {"BENCH.DSK"};
        return rig.Client().FetchImage(fetch).outcome == RemoteOutcome::kCompleted;
    });
}
BENCHMARK(BM_ServePacedFetch)->Arg(115200)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
