// The headless server as a user runs it: the real orvendel-serve process on one end of a
// pseudo-terminal, the emulator of the remote client on the other. The figures are the share of
// one core the server's process uses, idle on an open line and during a whole-image fetch paced
// at a line rate (ten bits a byte), and the wall time of a whole fetch and send unpaced.
// Each runs for this machine's build and, when the environment names one (as scripts/test-windows
// sets it up: ORVENDEL_WINDOWS_SERVE, WINEPREFIX, ORVENDEL_WINE_COM1), for orvendel-serve.exe
// under Wine on COM1; there Wine's own server process, which carries every system call on the
// port, is measured beside the program.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "tests/support/cpu_time.h"
#include "tests/support/random_image.h"
#include "tests/support/serve_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wine_com_port.h"
#include "tools/fd_remote_line.h"
#include "tools/pseudo_terminal.h"
#include "tools/remote_client.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kIdleWindow = std::chrono::seconds(3);

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The wineserver of this WINEPREFIX (another prefix's is another user's); 0 when none runs.
pid_t WineServerPid() {
    const std::string prefix = "WINEPREFIX=" + Environment("WINEPREFIX");
    for (const auto& process : fs::directory_iterator("/proc")) {
        std::ifstream comm(process.path() / "comm");
        std::string name;
        if (!(comm >> name) || name.rfind("wineserver", 0) != 0) {  // wineserver64 on Debian
            continue;
        }
        std::ifstream environ(process.path() / "environ");
        for (std::string entry; std::getline(environ, entry, '\0');) {
            if (entry == prefix) {
                return static_cast<pid_t>(std::stol(process.path().filename().string()));
            }
        }
    }
    return 0;
}

// Which build of the server runs: this machine's, or the Windows one under Wine.
enum class Build { kNative, kWine };

// The server serving a folder with one image on a new pseudo-terminal; the emulator paces its
// side at the rate, or not at all for 0 (the server is told a rate it takes, which the
// pseudo-terminal does not apply).
class ServeRig {
public:
    ServeRig(Build build, int bitsPerSecond) : m_terminal(PseudoTerminal::Open(&m_error)) {
        if (!m_terminal) {
            return;
        }
        const std::string speed = std::to_string(bitsPerSecond != 0 ? bitsPerSecond : 115200);
        m_dir.WriteFile("BENCH.DSK", RandomImage(7));
        if (build == Build::kNative) {
            m_serve = std::make_unique<ServeProcess>(std::vector<std::string>{
                "--port", m_terminal->SlavePath(), "--dir", m_dir.Path(), "--speed", speed});
        } else if (const std::string program = Environment("ORVENDEL_WINDOWS_SERVE");
                   !program.empty() && !Environment("ORVENDEL_WINE_COM1").empty()) {
            PointLink(Environment("ORVENDEL_WINE_COM1"), m_terminal->SlavePath());
            m_serve = std::make_unique<ServeProcess>(
                std::vector<std::string>{"wine", program},
                std::vector<std::string>{"--port", "1", "--dir", WindowsPath(m_dir.Path()),
                                         "--speed", speed},
                std::vector<std::string>{});
            m_wineServer = WineServerPid();
        }
        m_line = std::make_unique<FdRemoteLine>(m_terminal->MasterFd(), bitsPerSecond);
        m_client = std::make_unique<RemoteClient>(*m_line, std::chrono::seconds(10));
    }

    bool Ready() { return m_serve && m_serve->WaitForOutput("Serving", std::chrono::seconds(60)); }
    pid_t Pid() const { return m_serve->Pid(); }
    // Wine's server process, or 0 for the native build.
    pid_t WineServer() const { return m_wineServer; }
    RemoteClient& Client() { return *m_client; }

private:
    std::string m_error;
    std::optional<PseudoTerminal> m_terminal;
    TempDir m_dir{"orvendel-bench"};
    std::unique_ptr<ServeProcess> m_serve;
    pid_t m_wineServer = 0;
    std::unique_ptr<FdRemoteLine> m_line;
    std::unique_ptr<RemoteClient> m_client;
};

// Measures the server's CPU share over what `run` does (and Wine's server's, under Wine).
template <typename Run>
void MeasureShare(benchmark::State& state, ServeRig& rig, Run run) {
    double cpu = 0;
    double wineCpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double cpuStart = ProcessCpuSeconds(rig.Pid());
        const double wineStart = rig.WineServer() != 0 ? ProcessCpuSeconds(rig.WineServer()) : 0;
        const Clock::time_point start = Clock::now();
        if (!run()) {
            state.SkipWithError("the exchange failed");
            return;
        }
        wall += std::chrono::duration<double>(Clock::now() - start).count();
        cpu += ProcessCpuSeconds(rig.Pid()) - cpuStart;
        wineCpu += rig.WineServer() != 0 ? ProcessCpuSeconds(rig.WineServer()) - wineStart : 0;
    }
    state.counters["server_cpu_share"] = cpu / wall;
    state.counters["server_cpu_s"] = cpu;
    if (rig.WineServer() != 0) {
        state.counters["wineserver_cpu_share"] = wineCpu / wall;
    }
}

// A started server for the benchmark's build (its first argument), else why not.
std::unique_ptr<ServeRig> StartRig(benchmark::State& state, int bitsPerSecond) {
    auto rig = std::make_unique<ServeRig>(static_cast<Build>(state.range(0)), bitsPerSecond);
    if (!rig->Ready()) {
        state.SkipWithError(state.range(0) == static_cast<int>(Build::kWine)
                                ? "no orvendel-serve.exe under Wine: set ORVENDEL_WINDOWS_SERVE, "
                                  "WINEPREFIX and ORVENDEL_WINE_COM1 as scripts/test-windows does"
                                : "the server did not start");
        rig.reset();
    }
    return rig;
}

bool FetchWhole(ServeRig& rig) {
    FetchRequest fetch;
    fetch.name = {"BENCH.DSK"};
    return rig.Client().FetchImage(fetch).outcome == RemoteOutcome::kCompleted;
}

void BM_ServeIdleOnOpenLine(benchmark::State& state) {
    std::unique_ptr<ServeRig> rig = StartRig(state, 115200);
    if (!rig) {
        return;
    }
    MeasureShare(state, *rig, [] {
        // The window measured: the server has nothing to do but wait for the line.
        std::this_thread::sleep_for(kIdleWindow);
        return true;
    });
}

void BM_ServePacedFetch(benchmark::State& state) {
    std::unique_ptr<ServeRig> rig = StartRig(state, static_cast<int>(state.range(1)));
    if (rig) {
        MeasureShare(state, *rig, [&] { return FetchWhole(*rig); });
    }
}

// Unpaced: the line as fast as the pseudo-terminal carries it; the wall time is the figure.
void BM_ServeFetchUnpaced(benchmark::State& state) {
    std::unique_ptr<ServeRig> rig = StartRig(state, 0);
    if (rig) {
        MeasureShare(state, *rig, [&] { return FetchWhole(*rig); });
    }
}

void BM_ServeSendUnpaced(benchmark::State& state) {
    std::unique_ptr<ServeRig> rig = StartRig(state, 0);
    int sent = 0;
    if (rig) {
        MeasureShare(state, *rig, [&] {
            SendRequest send;
            send.name = {"SENT" + std::to_string(++sent) + ".DSK"};
            send.image = RandomImage(sent);
            return rig->Client().SendImage(send).outcome == RemoteOutcome::kCompleted;
        });
    }
}

// The first argument of each: 0 this machine's build, 1 orvendel-serve.exe under Wine.
BENCHMARK(BM_ServeIdleOnOpenLine)
    ->ArgName("wine")
    ->DenseRange(0, 1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_ServePacedFetch)
    ->ArgNames({"wine", "rate"})
    ->Args({0, 115200})
    ->Args({1, 115200})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_ServeFetchUnpaced)
    ->ArgName("wine")
    ->DenseRange(0, 1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ServeSendUnpaced)
    ->ArgName("wine")
    ->DenseRange(0, 1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
