// Engine throughput: the table CRC-16 against a bitwise one, the sector coder both ways, and
// whole-image 'R' and 'S' exchanges over the in-memory line with the remote-client emulator.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/protocol.h"
#include "engine/transfer_engine.h"
#include "platform/posix/directory.h"
#include "tests/support/memory_line.h"
#include "tests/support/random_image.h"
#include "tests/support/temp_dir.h"
#include "tools/remote_client.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A port that answers every packet with ACK and serves a fixed stream of line bytes in a loop.
class LoopPort : public BytePort {
public:
    // The stream must hold at least one byte, as ReadByte indexes it and divides by its size. The
    // default is the single byte protocol::kAck.
    explicit LoopPort(Bytes incoming = {0x06}) : m_incoming(std::move(incoming)) {}
    bool ReadByte(std::uint8_t* pb) override {
        *pb = m_incoming[m_next];
        // Wrapping lets a benchmark run for any number of iterations on one recording. The stream
        // restarts at a packet's first byte only if each pass reads it to its exact end.
        m_next = (m_next + 1) % m_incoming.size();
        return true;
    }
    // Every read finds a byte, so nothing is ever waited for.
    void WaitForInput(std::stop_token) override {}
    bool Write(const std::uint8_t* pBytes, std::uint32_t nCount) override {
        m_written.insert(m_written.end(), pBytes, pBytes + nCount);
        return true;
    }
    bool Flush() override { return true; }

    // Leaves an empty vector behind. The benchmarks call this once per iteration, as the record
    // would otherwise grow for as long as they run.
    Bytes TakeWritten() { return std::exchange(m_written, {}); }

private:
    Bytes m_incoming;
    std::size_t m_next = 0;
    Bytes m_written;
};

// CRC-16 with polynomial 0x1021, start value 0 and the highest bit first. For the single byte
// 0x01, c starts as 0x0100, seven shifts bring it to 0x8000, and the eighth pushes the bit out and
// leaves 0x1021.
std::uint16_t BitwiseCrc16(const std::uint8_t* p, std::size_t len) {
    std::uint16_t c = 0;
    for (std::size_t k = 0; k < len; ++k) {
        c ^= static_cast<std::uint16_t>(p[k] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 0x8000) != 0 ? static_cast<std::uint16_t>((c << 1) ^ 0x1021)
                                  : static_cast<std::uint16_t>(c << 1);
        }
    }
    return c;
}

void BM_Crc16Table(benchmark::State& state) {
    LoopPort port;
    CTransferEngine engine(&port);
    const Bytes image = RandomImage(1);
    for (auto _ : state) {
        // The steps are whole sectors, so the image's size must be a multiple of 256 or the last
        // call would read past its end. An image of 143,360 bytes makes 560 calls.
        for (std::size_t at = 0; at < image.size(); at += 256) {
            benchmark::DoNotOptimize(engine.Crc16(image.data() + at, 256));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_Crc16Table);

void BM_Crc16Bitwise(benchmark::State& state) {
    const Bytes image = RandomImage(1);
    for (auto _ : state) {
        for (std::size_t at = 0; at < image.size(); at += 256) {
            // Uses the same RandomImage argument and the same 256-byte steps as BM_Crc16Table, so
            // the two byte rates can be compared. DoNotOptimize keeps the compiler from dropping a
            // result that nothing reads.
            benchmark::DoNotOptimize(BitwiseCrc16(image.data() + at, 256));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_Crc16Bitwise);

// Calls `move(track, sector)` for every sector of a chunk in the transfer order.
template <class Move>
void ForEachSectorOfChunk(Move move) {
    // Goes from track 0, sector 15 to track 6, sector 0, which is 112 calls. BM_DecodeChunk relies
    // on this order for both coders, as the packets carry over as one plain stream.
    for (int track = 0; track < protocol::kTracksPerChunk; ++track) {
        for (int sector = protocol::kSectorsPerTrack - 1; sector >= 0; --sector) {
            move(track, sector);
        }
    }
}

// One chunk of sectors through SendSector, every packet accepted at once.
void BM_EncodeChunk(benchmark::State& state) {
    LoopPort port;
    CTransferEngine engine(&port);
    const Bytes image = RandomImage(1);
    std::copy(image.begin(), image.begin() + protocol::kChunkBytes, engine.m_trackBuffer);
    for (auto _ : state) {
        ForEachSectorOfChunk([&](int track, int sector) {
            engine.SendSector(engine.m_trackBuffer, 0, track, sector);
        });
        benchmark::DoNotOptimize(port.TakeWritten());
    }
    state.SetBytesProcessed(state.iterations() * protocol::kChunkBytes);
}
BENCHMARK(BM_EncodeChunk);

// One chunk of sectors through ReceiveSector, from the packets the encoder made of it.
void BM_DecodeChunk(benchmark::State& state) {
    LoopPort encoderPort;
    CTransferEngine encoder(&encoderPort);
    const Bytes image = RandomImage(1);
    std::copy(image.begin(), image.begin() + protocol::kChunkBytes, encoder.m_trackBuffer);
    // Encoding happens once, before the timed loop, so that only ReceiveSector is measured. The
    // recorded packets then become the input of the second port.
    ForEachSectorOfChunk([&](int track, int sector) {
        encoder.SendSector(encoder.m_trackBuffer, 0, track, sector);
    });
    LoopPort port(encoderPort.TakeWritten());
    CTransferEngine engine(&port);
    for (auto _ : state) {
        ForEachSectorOfChunk([&](int track, int sector) {
            engine.ReceiveSector(engine.m_trackBuffer, 0, track, sector);
        });
        benchmark::DoNotOptimize(port.TakeWritten());
    }
    state.SetBytesProcessed(state.iterations() * protocol::kChunkBytes);
}
BENCHMARK(BM_DecodeChunk);

// An engine over the in-memory line, working in a temporary directory, with the emulator.
class ExchangeRig {
public:
    ExchangeRig()
        : m_directory(m_dir.Path()),
          m_engine(&m_line.ProgramEnd(), &m_directory),
          m_remote(m_line.RemoteEnd()) {}
    // Stops the engine while the line and the directory it points to still exist, as members are
    // destroyed only after this body.
    ~ExchangeRig() { m_engine.Stop(true); }

    const std::string& Path() const { return m_dir.Path(); }

    // Runs the remote side and hands its command byte to the engine, as the window does.
    template <class RemoteSide>
    bool Exchange(RemoteSide remoteSide) {
        // The remote side needs its own thread, as this one waits for the command byte it sends.
        // The callers' lambdas capture by reference, which holds because get() below waits for
        // that thread before Exchange returns.
        auto remote = std::async(std::launch::async, remoteSide);
        std::uint8_t command = 0;
        while (!m_line.ProgramEnd().ReadByte(&command)) {
            std::this_thread::yield();
        }
        m_engine.OnCommandByte(command);
        const bool completed = remote.get().outcome == RemoteOutcome::kCompleted;
        // The remote side can be done while the engine's job is still finishing, so the job
        // pointer must be null before the next exchange starts or the caller deletes the file.
        while (m_engine.m_pJob.load() != nullptr) {
            std::this_thread::yield();
        }
        return completed;
    }

    RemoteClient& Remote() { return m_remote; }

private:
    TempDir m_dir{"orvendel-bench"};
    CPosixDirectory m_directory;
    MemoryLine m_line;
    CTransferEngine m_engine;
    RemoteClient m_remote;
};

void BM_WholeImageFetch(benchmark::State& state) {
    ExchangeRig rig;
    const Bytes image = RandomImage(1);
    FILE* file = std::fopen((rig.Path() + "/GAME.DSK").c_str(), "wb");
    std::fwrite(image.data(), 1, image.size(), file);
    std::fclose(file);
    FetchRequest request;
    request.name.bytes = "GAME.DSK";
    for (auto _ : state) {
        if (!rig.Exchange([&] { return rig.Remote().FetchImage(request); })) {
            // SkipWithError only records the failure, so the break is needed to leave the loop.
            state.SkipWithError("the fetch did not complete");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
// Much of the work runs on threads other than the benchmark's own, hence wall-clock time for the
// rate and CPU time for the whole process.
BENCHMARK(BM_WholeImageFetch)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(5);

void BM_WholeImageSend(benchmark::State& state) {
    ExchangeRig rig;
    SendRequest request;
    request.name.bytes = "NEW.DSK";
    request.image = RandomImage(1);
    for (auto _ : state) {
        if (!rig.Exchange([&] { return rig.Remote().SendImage(request); })) {
            state.SkipWithError("the send did not complete");
            break;
        }
        // NEW.DSK has to go before the next iteration sends the same name, as the protocol has a
        // status for a file that exists already. The pause keeps the removal out of the measured
        // time.
        state.PauseTiming();
        std::filesystem::remove(rig.Path() + "/NEW.DSK");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * request.image.size()));
}
BENCHMARK(BM_WholeImageSend)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(5);

}  // namespace

// Stands outside the unnamed namespace because it defines main, which runs the benchmarks
// registered above.
BENCHMARK_MAIN();
