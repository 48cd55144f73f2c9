/*
 * Checks the sector packet codec in both directions, with worked packets, random sectors and
 * packets written by hand. A packet codes each byte as its difference from the one before,
 * starting from 0. A difference of 00 opens a run and is followed by the position where the run
 * stops, 00 standing for the end of the sector. The CRC of the sector comes last, low byte first.
 * DecodeFrom hands the decoder one byte at a time, so a packet cut short is a source that runs
 * dry.
 */
#include "tools/remote_sector_codec.h"

#include "tests/support/test_name.h"
#include "tests/support/worked_packets.h"
#include "tools/remote_crc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <random>

namespace {

using remote::Sector;
using Bytes = std::vector<std::uint8_t>;

// A sector that starts with `head` and is filled up with `fill`.
Sector Starting(std::initializer_list<std::uint8_t> head, std::uint8_t fill) {
    Sector sector;
    sector.fill(fill);
    std::copy(head.begin(), head.end(), sector.begin());
    return sector;
}

// The emulator's own form of a sector.
Sector ToSector(const Bytes& bytes) {
    // Positions after a shorter list stay zero. The list may hold at most kSectorBytes bytes.
    Sector sector{};
    std::copy(bytes.begin(), bytes.end(), sector.begin());
    return sector;
}

// Decodes from a fixed list of bytes; the source runs dry at its end.
remote::DecodedPacket DecodeFrom(const Bytes& bytes) {
    std::deque<std::uint8_t> queue(bytes.begin(), bytes.end());
    return remote::DecodeSectorPacket([&](std::uint8_t* pb) {
        if (queue.empty()) {
            return false;
        }
        *pb = queue.front();
        queue.pop_front();
        return true;
    });
}

class WorkedExample : public testing::TestWithParam<WorkedPacket> {};

TEST_P(WorkedExample, EncodesToThePacketShown) {
    EXPECT_EQ(remote::EncodeSectorPacket(ToSector(GetParam().sector)), GetParam().packet);
}

TEST_P(WorkedExample, DecodesBackToTheSector) {
    const remote::DecodedPacket decoded = DecodeFrom(GetParam().packet);
    EXPECT_EQ(decoded.status, remote::PacketStatus::kGood);
    EXPECT_EQ(decoded.sector, ToSector(GetParam().sector));
    EXPECT_EQ(decoded.raw, GetParam().packet);
    EXPECT_TRUE(decoded.IsCanonical());
}

INSTANTIATE_TEST_SUITE_P(RemoteSectorCodec, WorkedExample, testing::ValuesIn(WorkedPackets()),
                         NameFrom<&WorkedPacket::what>());

TEST(RemoteSectorCodec, RandomSectorsSurviveTheRoundTrip) {
    std::mt19937 random(20261213);
    for (int round = 0; round < 200; ++round) {
        // Few distinct values, so that runs of every length turn up.
        std::uniform_int_distribution<int> value(0, round % 2 == 0 ? 3 : 255);
        Sector sector;
        std::generate(sector.begin(), sector.end(), [&] { return value(random); });
        const Bytes packet = remote::EncodeSectorPacket(sector);
        // The shortest packet is that of an all-zero sector: one run, 00 00, and the two CRC bytes
        // make 4.
        ASSERT_GE(packet.size(), 4u);
        ASSERT_LE(packet.size(), 386u);
        const remote::DecodedPacket decoded = DecodeFrom(packet);
        ASSERT_EQ(decoded.status, remote::PacketStatus::kGood) << "round " << round;
        ASSERT_EQ(decoded.sector, sector) << "round " << round;
    }
}

TEST(RemoteSectorCodec, LongestPacketAlternatesOneByteRunsWithChanges) {
    Sector sector;
    for (int i = 0; i < remote::kSectorBytes; ++i) {
        sector[i] = static_cast<std::uint8_t>((i + 1) / 2);  // 00 01 01 02 02 03 03 ...
    }
    // Position 0 holds 00, coded as the run 00 01. Each of the 127 pairs after it takes three
    // bytes, a difference of 01 and a run, and the last byte, 80, takes one. With the CRC that
    // gives 2 + 381 + 1 + 2 = 386.
    EXPECT_EQ(remote::EncodeSectorPacket(sector).size(), 386u);
}

TEST(RemoteSectorCodec, TellsADamagedOrShortPacket) {
    const WorkedPacket& example = WorkedPackets()[3];
    Bytes damaged = example.packet;
    // The last byte is the high half of the CRC, so the sector still decodes whole and only the
    // check fails.
    damaged.back() ^= 0x01;
    const remote::DecodedPacket bad = DecodeFrom(damaged);
    EXPECT_EQ(bad.status, remote::PacketStatus::kBadCheck);
    EXPECT_EQ(bad.sector, ToSector(example.sector));

    Bytes shortPacket = example.packet;
    shortPacket.pop_back();
    EXPECT_EQ(DecodeFrom(shortPacket).status, remote::PacketStatus::kIncomplete);
    // Here the source ends after the 00 that opens a run, before the run's end position.
    EXPECT_EQ(DecodeFrom({0x41, 0x00}).status, remote::PacketStatus::kIncomplete);
}

TEST(RemoteSectorCodec, ARunEndingAtOrBeforeItsStartFillsTheSector) {
    // After 41 42 the position is 2; end bytes 0, 1 and 2 all run to the end of the sector.
    for (std::uint8_t end : {0x00, 0x01, 0x02}) {
        const Sector sector = Starting({0x41, 0x42}, 0x42);
        // The CRC covers the decoded sector and not the packet, so it is the same for all three
        // end bytes.
        const std::uint16_t crc = remote::Crc16Xmodem(sector);
        const Bytes packet{0x41,
                           0x01,
                           0x00,
                           end,
                           static_cast<std::uint8_t>(crc & 0xFF),
                           static_cast<std::uint8_t>(crc >> 8)};
        const remote::DecodedPacket decoded = DecodeFrom(packet);
        EXPECT_EQ(decoded.status, remote::PacketStatus::kGood) << int(end);
        EXPECT_EQ(decoded.sector, sector) << int(end);
        EXPECT_EQ(decoded.IsCanonical(), end == 0x00) << int(end);
    }
}

TEST(RemoteSectorCodec, ANonCanonicalCodingIsToldApart) {
    // 256 x 01 coded as a one-byte run at position 1 and then a run to the end: the same sector,
    // but not the coding a sender must choose.
    const Bytes packet{0x01, 0x00, 0x02, 0x00, 0x00, 0x34, 0xD0};
    // In this packet 01 sets position 0, 00 02 runs up to position 2 and 00 00 runs on to the end.
    // The canonical form needs one run: 01 00 00 and the CRC.
    const remote::DecodedPacket decoded = DecodeFrom(packet);
    EXPECT_EQ(decoded.status, remote::PacketStatus::kGood);
    EXPECT_EQ(decoded.sector, Starting({}, 0x01));
    EXPECT_FALSE(decoded.IsCanonical());
}

}  // namespace
