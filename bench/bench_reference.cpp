// The program side by side with a minimal reference answerer on the same paced line: one thread
// that reads the command byte, then runs the job itself, reading each byte from the device the
// moment it comes and answering it, with no reader thread, no queue and no gathering. The jobs
// are the engine's own, so the two differ only in how a byte reaches the job. Both serve the same
// emulator pacing its line at the rate (ten bits a byte), one transfer each in every run, the
// first of the pair alternating from run to run, so that neither is always the one that goes
// first and a change in the machine's load falls on both alike. The figures: each side's median
// time and CPU seconds per transfer, the program's median over the reference's, and the median
// of the runs' own ratios (a pair's two transfers share the load of their minute).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "bench/serial_rig.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 5;
constexpr int kSilenceLimitMs = 10000;

// The device itself as the line: a byte is read when the job asks for it.
class DirectLinePort : public BytePort {
public:
    DirectLinePort(int fd, int bitsPerSecond) : m_fd(fd), m_bitsPerSecond(bitsPerSecond) {
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);  // a read never waits
    }

    bool ReadByte(std::uint8_t* pb) override { return read(m_fd, pb, 1) == 1; }
    void WaitForInput(std::stop_token) override {
        pollfd readable{m_fd, POLLIN, 0};
        // A remote side that falls silent ends the job, as an ended line does.
        m_bEnded = poll(&readable, 1, kSilenceLimitMs) == 0;
    }
    bool InputEnded() const override { return m_bEnded; }
    bool Write(const std::uint8_t* pBytes, std::uint32_t nCount) override {
        while (nCount != 0) {
            const ssize_t written = write(m_fd, pBytes, nCount);
            pollfd writable{m_fd, POLLOUT, 0};
            if (written < 0 && errno == EAGAIN && poll(&writable, 1, kSilenceLimitMs) > 0) {
                continue;
            }
            if (written <= 0) {
                return false;
            }
            pBytes += written;
            nCount -= static_cast<std::uint32_t>(written);
        }
        return true;
    }
    bool Flush() override { return tcdrain(m_fd) == 0; }
    std::int32_t LineRate() const override { return m_bitsPerSecond; }

private:
    int m_fd;
    int m_bitsPerSecond;
    bool m_bEnded = false;
};

// The reference on one end of its own pseudo-terminal, the emulator on the other.
class ReferenceRig {
public:
    ReferenceRig(int bitsPerSecond, Bytes image)
        : m_pty(OpenRawPty()),
          m_directory(m_dir.Path()),
          m_port(m_pty.SlaveFd(), bitsPerSecond),
          m_engine(&m_port, &m_directory),
          m_line(m_pty.MasterFd(), bitsPerSecond, false),
          m_remote(m_line, std::chrono::seconds(10)),
          m_image(std::move(image)) {
        m_dir.WriteFile("BENCH.DSK", m_image);
    }

    const Bytes& Image() const { return m_image; }
    RemoteClient& Remote() { return m_remote; }
    void Remove(const std::string& name) { fs::remove(m_dir.PathOf(name)); }

    // Runs the remote side on its own thread and answers it on this one; adds the CPU seconds
    // of the answering (this thread's) to *pCpu.
    template <class RemoteSide>
    auto Exchange(RemoteSide remoteSide, double* pCpu) -> decltype(remoteSide()) {
        auto remote = std::async(std::launch::async, remoteSide);
        const double cpuStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        std::uint8_t command = 0;
        while (!m_port.ReadByte(&command) && !m_port.InputEnded()) {
            m_port.WaitForInput({});
        }
        if ((command & 0x7F) == 'R') {
            m_engine.SendImage();
        } else if ((command & 0x7F) == 'S') {
            m_engine.ReceiveImage();
        }
        m_engine.FlushOutput();
        *pCpu += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
        return remote.get();
    }

private:
    PseudoTerminal m_pty;
    TempDir m_dir{"orvendel-reference"};
    CPosixDirectory m_directory;
    DirectLinePort m_port;
    CTransferEngine m_engine;
    CountingLine m_line;
    RemoteClient m_remote;
    Bytes m_image;
};

// The seconds and CPU seconds of each transfer one side made, and whether one failed.
struct Times {
    std::vector<double> seconds;
    std::vector<double> cpu;
    bool bFailed = false;
};

// Times one transfer on the rig; false when it failed.
template <class Rig>
bool TimeOne(Rig& rig, bool bSend, Times* pTimes) {
    double cpu = 0;
    const auto start = std::chrono::steady_clock::now();
    pTimes->bFailed = !(bSend ? Send(rig, &cpu) : Fetch(rig, &cpu));
    pTimes->seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    pTimes->cpu.push_back(cpu);
    return !pTimes->bFailed;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::vector<double> Ratios(const std::vector<double>& over, const std::vector<double>& under) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < over.size(); ++i) {
        ratios.push_back(over[i] / under[i]);
    }
    return ratios;
}

// state.range(0): 0 fetch ('R'), 1 send ('S'); state.range(1): the rate in bit/s.
void BM_SideBySide(benchmark::State& state) {
    const bool bSend = state.range(0) == 1;
    const auto bitsPerSecond = static_cast<int>(state.range(1));
    SerialRig program(bitsPerSecond);
    ReferenceRig reference(bitsPerSecond, program.Image());
    if (!program.Ready()) {
        state.SkipWithError("the port did not open");
        return;
    }
    Times programTimes;
    Times referenceTimes;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            const auto timeReference = [&] { return TimeOne(reference, bSend, &referenceTimes); };
            const auto timeProgram = [&] { return TimeOne(program, bSend, &programTimes); };
            const bool bDone =
                run % 2 == 0 ? timeReference() && timeProgram() : timeProgram() && timeReference();
            if (!bDone) {
                state.SkipWithError(referenceTimes.bFailed ? "the reference's transfer failed"
                                                           : "the program's transfer failed");
                return;
            }
        }
    }
    const double programMedian = Median(programTimes.seconds);
    const double referenceMedian = Median(referenceTimes.seconds);
    state.counters["program_median_s"] = programMedian;
    state.counters["reference_median_s"] = referenceMedian;
    state.counters["program_over_reference"] = programMedian / referenceMedian;
    state.counters["paired_ratio_median"] =
        Median(Ratios(programTimes.seconds, referenceTimes.seconds));
    state.counters["program_cpu_s"] = Median(programTimes.cpu);
    state.counters["reference_cpu_s"] = Median(referenceTimes.cpu);
}

BENCHMARK(BM_SideBySide)
    ->ArgNames({"send", "rate"})
    ->ArgsProduct({{0, 1}, {115200, 256000}})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
