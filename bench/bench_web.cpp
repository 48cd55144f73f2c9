// The web page's cost to the headless server, measured on the real orvendel-serve with the
// emulator of the remote client on a pseudo-terminal, each figure with the page off (0) and on
// (1) in the same run: the resident memory idle, with one page open and during a transfer, and
// how much of it idle is the HTTP library with any TLS and compression library it loads; the
// CPU share idle with one page open; the wall time of a paced 'R' and 'S' at 115,200 bit/s with
// one page open and 1,000 page requests going on; and the page's weight.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cpu_time.h"
#include "tests/support/http_exchange.h"
#include "tests/support/loopback_tcp.h"
#include "tests/support/random_image.h"
#include "tests/support/serve_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tools/fd_remote_line.h"
#include "tools/pseudo_terminal.h"
#include "tools/remote_client.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLineRate = 115200;
constexpr auto kIdleWindow = std::chrono::seconds(3);
constexpr int kPageRequests = 1000;

// A figure of /proc/PID/status in KiB (VmRSS, VmHWM).
double StatusKiB(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key + ":", 0) == 0) {
            return std::stod(line.substr(key.size() + 1));
        }
    }
    return 0;
}

// The resident KiB of the files mapped whose names begin with one of the prefixes, summed over
// the mappings of /proc/PID/smaps.
double MappedFilesKiB(pid_t pid, const std::vector<std::string>& prefixes) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    double kib = 0;
    bool bCounted = false;
    for (std::string line; std::getline(smaps, line);) {
        const std::string first = line.substr(0, line.find(' '));
        if (first == "Rss:") {
            kib += bCounted ? std::stod(line.substr(first.size())) : 0;
        } else if (!first.empty() && first.back() != ':') {
            // A mapping's first line: its address range, ..., and last the file's path, if any.
            const std::string name = line.substr(line.find_last_of(" /") + 1);
            bCounted = std::any_of(prefixes.begin(), prefixes.end(), [&name](const auto& prefix) {
                return name.rfind(prefix, 0) == 0;
            });
        }
    }
    return kib;
}

// The HTTP library, loaded whether or not the page is on, and the TLS and compression libraries
// that an HTTP library may bring along: civetweb loads none of them, and should it start to,
// this figure shows it.
const std::vector<std::string> kHttpLibraries = {"libcivetweb.", "libssl.", "libcrypto.", "libz.",
                                                 "libbrotli"};

// The server on a pseudo-terminal paced at 115,200 bit/s, with the page on or off.
class WebRig {
public:
    explicit WebRig(bool bPage) : m_terminal(PseudoTerminal::Open(&m_error)) {
        m_dir.WriteFile("BENCH.DSK", RandomImage(7));
        std::vector<std::string> args{"--port",  m_terminal->SlavePath(),  "--dir", m_dir.Path(),
                                      "--speed", std::to_string(kLineRate)};
        m_port = loopback::FreePort();
        if (bPage) {
            args.insert(args.end(), {"--web", std::to_string(m_port)});
        }
        m_serve = std::make_unique<ServeProcess>(args);
        m_line = std::make_unique<FdRemoteLine>(m_terminal->MasterFd(), kLineRate);
        m_client = std::make_unique<RemoteClient>(*m_line, std::chrono::seconds(10));
    }

    bool Ready() { return m_serve->WaitForOutput("Serving", std::chrono::seconds(60)); }
    pid_t Pid() const { return m_serve->Pid(); }
    std::uint16_t Port() const { return m_port; }

    bool FetchAndSend(int round) {
        FetchRequest fetch;
        fetch.name = {"BENCH.DSK"};
        SendRequest send;
        send.name = {"SENT" + std::to_string(round) + ".DSK"};
        send.image = RandomImage(round);
        return m_client->FetchImage(fetch).outcome == RemoteOutcome::kCompleted &&
               m_client->SendImage(send).outcome == RemoteOutcome::kCompleted;
    }

private:
    std::string m_error;
    std::optional<PseudoTerminal> m_terminal;
    TempDir m_dir{"orvendel-bench"};
    std::uint16_t m_port = 0;
    std::unique_ptr<ServeProcess> m_serve;
    std::unique_ptr<FdRemoteLine> m_line;
    std::unique_ptr<RemoteClient> m_client;
};

// A page left open: its event stream, read as it comes, on a thread of its own.
class OpenPage {
public:
    explicit OpenPage(std::uint16_t port) : m_socket(loopback::Connect(port)) {
        const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        loopback::SendAll(m_socket.Get(), loopback::Bytes(request.begin(), request.end()));
        m_reader = std::thread([this] {
            while (!m_bStop &&
                   !loopback::Receive(m_socket.Get(), 1, std::chrono::milliseconds(200)).empty()) {
            }
        });
    }
    ~OpenPage() {
        m_bStop = true;
        m_reader.join();
    }
    OpenPage(const OpenPage&) = delete;
    OpenPage& operator=(const OpenPage&) = delete;

private:
    loopback::Socket m_socket;
    std::atomic<bool> m_bStop{false};
    std::thread m_reader;
};

std::unique_ptr<WebRig> StartRig(benchmark::State& state) {
    auto rig = std::make_unique<WebRig>(state.range(0) != 0);
    if (!rig->Ready()) {
        state.SkipWithError("the server did not start");
        rig.reset();
    }
    return rig;
}

void BM_WebResidentMemory(benchmark::State& state) {
    std::unique_ptr<WebRig> rig = StartRig(state);
    if (!rig) {
        return;
    }
    for (auto _ : state) {
        std::this_thread::sleep_for(kIdleWindow);  // the window measured: idle
        state.counters["rss_idle_kib"] = StatusKiB(rig->Pid(), "VmRSS");
        state.counters["rss_idle_http_libraries_kib"] = MappedFilesKiB(rig->Pid(), kHttpLibraries);
        std::optional<OpenPage> page;
        if (state.range(0) != 0) {
            page.emplace(rig->Port());
        }
        std::this_thread::sleep_for(kIdleWindow);
        state.counters["rss_page_open_kib"] = StatusKiB(rig->Pid(), "VmRSS");
        if (!rig->FetchAndSend(1)) {
            state.SkipWithError("the transfer failed");
            return;
        }
        state.counters["rss_peak_transfer_kib"] = StatusKiB(rig->Pid(), "VmHWM");
    }
}

void BM_WebIdleCpuWithPageOpen(benchmark::State& state) {
    std::unique_ptr<WebRig> rig = StartRig(state);
    if (!rig) {
        return;
    }
    std::optional<OpenPage> page;
    if (state.range(0) != 0) {
        page.emplace(rig->Port());
    }
    for (auto _ : state) {
        const double start = ProcessCpuSeconds(rig->Pid());
        std::this_thread::sleep_for(kIdleWindow);
        state.counters["server_cpu_share"] = (ProcessCpuSeconds(rig->Pid()) - start) /
                                             std::chrono::duration<double>(kIdleWindow).count();
    }
}

// A paced fetch and send; with the page on, one page open and 1,000 requests from two callers
// during them.
void BM_WebPacedTransfers(benchmark::State& state) {
    std::unique_ptr<WebRig> rig = StartRig(state);
    if (!rig) {
        return;
    }
    const bool bPage = state.range(0) != 0;
    std::optional<OpenPage> page;
    if (bPage) {
        page.emplace(rig->Port());
    }
    int round = 0;
    for (auto _ : state) {
        std::atomic<int> answered{0};
        std::vector<std::thread> callers;
        for (int c = 0; bPage && c < 2; ++c) {
            callers.emplace_back([&, c] {
                for (int i = c; i < kPageRequests; i += 2) {
                    const char* target = i % 2 == 0 ? "/" : "/api/images";
                    answered += HttpExchange(rig->Port(), "GET", target).status == 200 ? 1 : 0;
                }
            });
        }
        const Clock::time_point start = Clock::now();
        const bool bDone = rig->FetchAndSend(++round);
        state.counters["transfers_s"] = std::chrono::duration<double>(Clock::now() - start).count();
        for (std::thread& caller : callers) {
            caller.join();
        }
        state.counters["page_requests_answered"] = answered.load();
        if (!bDone) {
            state.SkipWithError("the transfers failed");
            return;
        }
    }
}

void BM_WebPageWeight(benchmark::State& state) {
    WebRig rig(true);
    if (!rig.Ready()) {
        state.SkipWithError("the server did not start");
        return;
    }
    for (auto _ : state) {
        const HttpReply page = HttpExchange(rig.Port(), "GET", "/");
        state.counters["page_bytes"] = static_cast<double>(page.body.size());
    }
}

}  // namespace

BENCHMARK(BM_WebResidentMemory)
    ->ArgName("page")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_WebIdleCpuWithPageOpen)
    ->ArgName("page")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_WebPacedTransfers)
    ->ArgName("page")
    ->Arg(0)
    ->Arg(1)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_WebPageWeight)->Iterations(1);
BENCHMARK_MAIN();
