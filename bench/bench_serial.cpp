// The serial link under whole exchanges: the engine with the real serial port on one end of a
// pseudo-terminal and the remote-client emulator on the other. Unpaced, the figures are the
// wall time and the program's CPU seconds per image; paced at a line rate (ten bits a byte),
// the transfer time against the time the bytes need on the wire, and the program's CPU share.
// The same exchanges over a network line on the loopback interface (a listening line and a
// caller, raw and telnet) stand beside those over the pseudo-terminal.

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "bench/serial_rig.h"

namespace {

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
              Bytes image = RandomImage(7), Carrier carrier = Carrier::kPty,
              AdapterDelay adapter = std::nullopt) {
    const auto bitsPerSecond = static_cast<int>(rate);
    SerialRig rig(bitsPerSecond, std::move(image), carrier, adapter);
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

// A USB adapter's latency timer of state.range(1) ms between the emulator and the program, at
// 115,200 bit/s: what the setting costs a whole image (state.range(0): 0 fetch, 1 send).
void BM_AdapterLatency(benchmark::State& state) {
    const Transfer transfer = state.range(0) == 0 ? &Fetch<SerialRig> : &Send<SerialRig>;
    RunPaced(state, transfer, 115200, RandomImage(7), Carrier::kPty,
             std::chrono::milliseconds(state.range(1)));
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
BENCHMARK(BM_AdapterLatency)
    ->ArgNames({"send", "latency_ms"})
    ->ArgsProduct({{0, 1}, {0, 1, 4, 16}})
    ->Unit(benchmark::kSecond)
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
