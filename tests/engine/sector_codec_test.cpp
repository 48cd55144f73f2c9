#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "tests/engine/engine_harness.h"
#include "tests/support/worked_packets.h"

namespace {

using namespace std::chrono_literals;

Bytes Repeat(std::size_t n, std::uint8_t b) {
    return Bytes(n, b);
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

class SectorCodecTest : public ::testing::Test {
protected:
    SectorCodecTest() { engine.m_hWndNotify = &target; }

    // Reads what the engine sent, up to n bytes.
    Bytes Sent(std::size_t n) {
        Bytes bytes;
        std::uint8_t b = 0;
        while (bytes.size() < n && line.RemoteEnd().Receive(&b, 200ms)) {
            bytes.push_back(b);
        }
        return bytes;
    }
    bool NothingMoreSent() {
        std::uint8_t b = 0;
        return !line.RemoteEnd().Receive(&b, 50ms);
    }
    void Queue(const Bytes& bytes) { line.RemoteEnd().Send(bytes.data(), bytes.size()); }
    // Receives one sector as a job does; the answer, which the engine keeps until it reads
    // again or its job ends, is sent on as the end of a job sends it.
    void Receive(int nChunk, int nTrack, int nSector) {
        engine.ReceiveSector(engine.m_trackBuffer, nChunk, nTrack, nSector);
        engine.FlushOutput();
    }

    std::uint8_t* SectorOf(int track, int sector) {
        return engine.m_trackBuffer + track * 4096 + sector * 256;
    }

    MemoryLine line;
    RecordingTarget target;
    CTransferEngine engine{&line.ProgramEnd()};
};

TEST_F(SectorCodecTest, EncodesWorkedExamples) {
    for (const WorkedPacket& example : WorkedPackets()) {
        std::copy(example.sector.begin(), example.sector.end(), SectorOf(3, 9));
        Queue({0x06});
        engine.SendSector(engine.m_trackBuffer, 0, 3, 9);
        EXPECT_EQ(Sent(example.packet.size()), example.packet) << example.what;
    }
    EXPECT_TRUE(NothingMoreSent());
    EXPECT_TRUE(target.Posts().empty());
}

TEST_F(SectorCodecTest, DecodesWorkedExamplesAndAcknowledges) {
    for (const WorkedPacket& example : WorkedPackets()) {
        std::fill_n(SectorOf(2, 4), 256, 0xAA);
        Queue(example.packet);
        Receive(0, 2, 4);
        EXPECT_TRUE(std::equal(example.sector.begin(), example.sector.end(), SectorOf(2, 4)))
            << example.what;
        EXPECT_EQ(Sent(1), Bytes{0x06}) << example.what;
        EXPECT_EQ(line.PendingForProgram(), 0u) << example.what;
    }
    EXPECT_TRUE(NothingMoreSent());
    EXPECT_TRUE(target.Posts().empty());
}

// The program end of an in-memory line that records each stream the engine announces, as the
// count of bytes taken by the end of the stream.
class StreamRecorder : public BytePort {
public:
    explicit StreamRecorder(BytePort& inner) : m_inner(inner) {}

    bool ReadByte(std::uint8_t* pb) override {
        const bool got = m_inner.ReadByte(pb);
        taken += got ? 1 : 0;
        return got;
    }
    void WaitForInput(std::stop_token stop) override { m_inner.WaitForInput(stop); }
    void ExpectInput(const ExpectedStream& stream) override {
        ends.push_back(taken + stream.nBytes);
        streams.push_back(stream);
    }
    bool Write(const std::uint8_t* pBytes, std::uint32_t nCount) override {
        return m_inner.Write(pBytes, nCount);
    }
    bool Flush() override { return m_inner.Flush(); }

    std::size_t taken = 0;
    std::vector<std::size_t> ends;
    std::vector<ExpectedStream> streams;

private:
    BytePort& m_inner;
};

class SectorStreamTest : public testing::Test {
protected:
    // Receives the packet and returns the ends of the streams announced for it.
    std::vector<std::size_t> Announced(const Bytes& packet) {
        recorder.taken = 0;
        recorder.ends.clear();
        recorder.streams.clear();
        line.RemoteEnd().Send(packet.data(), packet.size());
        engine.ReceiveSector(engine.m_trackBuffer, 0, 1, 2);
        return recorder.ends;
    }
    // A packet of 255 plain differences and a run of one: as long as announced, and longer.
    static const Bytes& DensePacket() { return WorkedPackets().back().packet; }

    MemoryLine line;
    StreamRecorder recorder{line.ProgramEnd()};
    CTransferEngine engine{&recorder};
};

// Every packet is announced whole, as if it held no run; a run's mark may end it after the
// run's end byte and the CRC; after its last run the rest is known exactly. After two packets
// as long as announced, the bytes may gather.
TEST_F(SectorStreamTest, EachPacketIsAnnouncedAndTheLastAnnouncementEndsWithThePacket) {
    for (const WorkedPacket& example : WorkedPackets()) {
        for (int n = 0; n < 2; ++n) {
            Announced(DensePacket());
        }
        const std::vector<std::size_t> ends = Announced(example.packet);
        ASSERT_FALSE(ends.empty()) << example.what;
        EXPECT_EQ(ends.front(), 256u + 2) << example.what;
        EXPECT_EQ(ends.back(), example.packet.size()) << example.what;
        for (const ExpectedStream& stream : recorder.streams) {
            EXPECT_EQ(stream.earlyEndMark, 0x00) << example.what;
            EXPECT_EQ(stream.nTailAfterMark, 3u) << example.what;
            EXPECT_TRUE(stream.bMayGather) << example.what;
        }
    }
}

// A packet that a run shortened is followed by packets whose bytes are taken as they come,
// until two have come as long as announced again.
TEST_F(SectorStreamTest, APacketShortenedByARunStopsTheGatheringForTwoPackets) {
    const Bytes& emptySector = WorkedPackets().front().packet;
    std::vector<bool> mayGather;
    for (const Bytes* packet : {&DensePacket(), &DensePacket(), &DensePacket(), &emptySector,
                                &DensePacket(), &DensePacket(), &DensePacket()}) {
        Announced(*packet);
        mayGather.push_back(recorder.streams.front().bMayGather);
    }
    EXPECT_EQ(mayGather, (std::vector<bool>{false, false, true, true, false, false, true}));
}

// Feeds arbitrary line bytes to the decoder until they are used up, then stops it.
TEST(SectorDecodeBoundsTest, DecodeStaysInsideTheSector) {
    struct Case {
        const char* what;
        Bytes lineBytes;
    };
    const std::vector<Case> cases = {
        {"end byte 00 fills to the end", {0x07, 0x00, 0x00, 0x12, 0x34}},
        {"end byte behind the position", {0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00}},
        {"runs of one, end 00, then garbage", {0x00, 0x01, 0x09, 0x00, 0x00, 0xFF, 0x00, 0x01}},
        {"two whole packets of non-zero bytes", Join({Repeat(258, 0x01), Repeat(258, 0xFE)})},
    };
    for (const Case& c : cases) {
        MemoryLine line;
        CTransferEngine engine(&line.ProgramEnd());
        std::uint8_t* sector = engine.m_trackBuffer + 3 * 4096 + 5 * 256;
        std::fill(sector - 256, sector + 512, 0xEE);
        line.RemoteEnd().Send(c.lineBytes.data(), c.lineBytes.size());
        auto receiving = std::async(std::launch::async,
                                    [&] { engine.ReceiveSector(engine.m_trackBuffer, 0, 3, 5); });
        ASSERT_TRUE(WaitUntil([&] { return line.PendingForProgram() == 0; })) << c.what;
        engine.Stop(false);
        ASSERT_EQ(receiving.wait_for(kWaitLimit), std::future_status::ready) << c.what;
        const auto untouched = [](std::uint8_t b) { return b == 0xEE; };
        EXPECT_TRUE(std::all_of(sector - 256, sector, untouched)) << c.what;
        EXPECT_TRUE(std::all_of(sector + 256, sector + 512, untouched)) << c.what;
    }
}

TEST_F(SectorCodecTest, EndByteZeroFillsTheRestOfTheSector) {
    Queue({0x07, 0x00, 0x00});
    const Bytes sector(256, 0x07);
    const std::uint16_t crc = engine.Crc16(sector.data(), 256);
    Queue({static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)});
    Receive(0, 0, 0);
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), SectorOf(0, 0)));
    EXPECT_EQ(Sent(1), Bytes{0x06});
    EXPECT_TRUE(NothingMoreSent());
}

TEST_F(SectorCodecTest, RefusedPacketIsReportedAndSentAgainIdentically) {
    for (std::uint8_t refusal : {std::uint8_t{0x15}, std::uint8_t{0x00}, std::uint8_t{'A'}}) {
        const WorkedPacket& example = WorkedPackets()[3];
        std::copy(example.sector.begin(), example.sector.end(), SectorOf(6, 15));
        Queue({refusal, 0x06});
        engine.SendSector(engine.m_trackBuffer, 4, 6, 15);
        EXPECT_EQ(Sent(2 * example.packet.size()), Join({example.packet, example.packet}))
            << int(refusal);
        EXPECT_TRUE(NothingMoreSent()) << int(refusal);
        const std::vector<Posted> posts = target.Posts();
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].msg, WM_ENGINE_BAD_CRC);
        EXPECT_EQ(posts[0].lParam, 559u);
        target.Clear();
    }
}

TEST_F(SectorCodecTest, DamagedPacketGetsNakThenDecodesFromScratch) {
    const WorkedPacket& bad = WorkedPackets()[1];   // all FF, check bytes spoiled below
    const WorkedPacket& good = WorkedPackets()[3];  // decoded into the same place
    Bytes damaged = bad.packet;
    damaged.back() ^= 0x40;
    Queue(damaged);
    Queue(good.packet);
    Receive(1, 0, 0);
    EXPECT_TRUE(std::equal(good.sector.begin(), good.sector.end(), SectorOf(0, 0)));
    EXPECT_EQ(Sent(2), (Bytes{0x15, 0x06}));
    EXPECT_TRUE(NothingMoreSent());
    const std::vector<Posted> posts = target.Posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].msg, WM_ENGINE_BAD_CRC);
    EXPECT_EQ(posts[0].lParam, 112u);
}

TEST_F(SectorCodecTest, StopWhileWaitingForTheAnswerSendsNothingMore) {
    std::fill_n(SectorOf(0, 0), 256, 0x00);
    auto sending =
        std::async(std::launch::async, [&] { engine.SendSector(engine.m_trackBuffer, 0, 0, 0); });
    EXPECT_EQ(Sent(4), (Bytes{0x00, 0x00, 0x00, 0x00}));
    engine.Stop(false);
    ASSERT_EQ(sending.wait_for(kWaitLimit), std::future_status::ready);
    EXPECT_TRUE(NothingMoreSent());
    EXPECT_TRUE(target.Posts().empty());
}

TEST_F(SectorCodecTest, StopWhileWaitingForCheckBytesSendsNoAnswer) {
    Queue({0x00, 0x00, 0x34});  // the data of an empty sector and one check byte
    auto receiving = std::async(std::launch::async,
                                [&] { engine.ReceiveSector(engine.m_trackBuffer, 0, 0, 0); });
    ASSERT_TRUE(WaitUntil([&] { return line.PendingForProgram() == 0; }));
    engine.Stop(false);
    ASSERT_EQ(receiving.wait_for(kWaitLimit), std::future_status::ready);
    EXPECT_TRUE(NothingMoreSent());
    EXPECT_TRUE(target.Posts().empty());
}

}  // namespace
