/*
 * Checks the engine's 16-bit checksum and its lookup table against fixed values.
 */
#include <gtest/gtest.h>

#include "tests/engine/engine_harness.h"

namespace {

class CrcTest : public ::testing::Test {
protected:
    MemoryLine line;
    CTransferEngine engine{&line.ProgramEnd()};
};

TEST_F(CrcTest, KnownChecksums) {
    const Bytes digits = Text("123456789");
    const Bytes zeros(256, 0x00);
    const Bytes ones(256, 0xFF);
    EXPECT_EQ(engine.Crc16(digits.data(), 9), 0x31C3);
    // The sum starts from zero, so zero bytes leave it there and give the same result as no input.
    EXPECT_EQ(engine.Crc16(zeros.data(), 256), 0x0000);
    EXPECT_EQ(engine.Crc16(zeros.data(), 0), 0x0000);
    EXPECT_EQ(engine.Crc16(ones.data(), 256), 0x1AC7);
}

TEST_F(CrcTest, TableEntries) {
    EXPECT_EQ(engine.m_crcTable[0] & 0xFFFF, 0x0000);
    // Entry 1 is the polynomial 0x1021 itself; entry 2 is the same value shifted left by one bit.
    EXPECT_EQ(engine.m_crcTable[1] & 0xFFFF, 0x1021);
    EXPECT_EQ(engine.m_crcTable[2] & 0xFFFF, 0x2042);
    EXPECT_EQ(engine.m_crcTable[255] & 0xFFFF, 0x1EF0);
}

}  // namespace
