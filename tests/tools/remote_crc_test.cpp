#include "tools/remote_crc.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(RemoteCrc, GivesTheXmodemCheckValues) {
    EXPECT_EQ(remote::Crc16Xmodem(Bytes("123456789")), 0x31C3);
    EXPECT_EQ(remote::Crc16Xmodem(std::vector<std::uint8_t>(256, 0xFF)), 0x1AC7);
    EXPECT_EQ(remote::Crc16Xmodem(std::vector<std::uint8_t>(256, 0x00)), 0x0000);
}

TEST(RemoteCrc, SingleBytesGiveTheTableEntries) {
    // With a zero start, the CRC of one byte b is the table entry b of the byte-wise method.
    EXPECT_EQ(remote::Crc16Xmodem(std::vector<std::uint8_t>{0x01}), 0x1021);
    EXPECT_EQ(remote::Crc16Xmodem(std::vector<std::uint8_t>{0x02}), 0x2042);
    EXPECT_EQ(remote::Crc16Xmodem(std::vector<std::uint8_t>{0xFF}), 0x1EF0);
}

}  // namespace
