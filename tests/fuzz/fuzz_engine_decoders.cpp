// Feeds arbitrary bytes, as if from the line, to the sector packet decoder and the file-name
// reader, and stops if either writes outside what it was given.
//
// The first input byte picks the target and the sector; the rest is the line. When the line
// runs dry the port clears the engine's run flag, as a stop would, so every run ends.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "base/protocol.h"
#include "engine/transfer_engine.h"

namespace {

class FuzzPort : public BytePort {
public:
    void Load(CTransferEngine* engine, const std::uint8_t* data, std::size_t size) {
        m_engine = engine;
        m_data = data;
        m_size = size;
    }
    bool ReadByte(std::uint8_t* pb) override {
        if (m_size == 0) {
            m_engine->m_bRunning = 0;
            return false;
        }
        *pb = *m_data++;
        --m_size;
        return true;
    }
    // The data ends the run once it is used up, so nothing is ever waited for.
    void WaitForInput(std::stop_token) override {}
    bool Write(const std::uint8_t*, std::uint32_t) override { return true; }
    bool Flush() override { return true; }

private:
    CTransferEngine* m_engine = nullptr;
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

constexpr std::uint8_t kGuard = 0xA5;
constexpr std::size_t kNameBytes = 15;

void FuzzSectorDecoder(CTransferEngine& engine, std::uint8_t select) {
    const int track = (select >> 1) % protocol::kTracksPerChunk;
    const int sector = (select >> 4) % protocol::kSectorsPerTrack;
    // A chunk buffer of its exact size on the heap, so that AddressSanitizer sees its ends.
    auto buffer = std::make_unique<std::uint8_t[]>(protocol::kChunkBytes);
    std::fill_n(buffer.get(), protocol::kChunkBytes, kGuard);
    engine.ReceiveSector(buffer.get(), 0, track, sector);

    const std::ptrdiff_t begin = track * protocol::kTrackBytes + sector * protocol::kSectorBytes;
    const std::ptrdiff_t end = begin + protocol::kSectorBytes;
    const auto untouched = [](std::uint8_t b) { return b == kGuard; };
    if (!std::all_of(buffer.get(), buffer.get() + begin, untouched) ||
        !std::all_of(buffer.get() + end, buffer.get() + protocol::kChunkBytes, untouched)) {
        std::abort();
    }
}

void FuzzNameReader(CTransferEngine& engine) {
    auto name = std::make_unique<char[]>(kNameBytes);
    engine.ReadFileName(name.get());
    const char* begin = name.get();
    const char* terminator = std::find(begin, begin + kNameBytes, '\0');
    if (terminator == begin + kNameBytes) {
        std::abort();
    }
    if (std::any_of(begin, terminator, [](char c) { return (c & 0x80) != 0; })) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzPort port;
    static CTransferEngine engine(&port);
    if (size == 0) {
        return 0;
    }
    port.Load(&engine, data + 1, size - 1);
    engine.m_bRunning = 1;
    if ((data[0] & 1) == 0) {
        FuzzSectorDecoder(engine, data[0]);
    } else {
        FuzzNameReader(engine);
    }
    return 0;
}
