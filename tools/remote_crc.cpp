#include "tools/remote_crc.h"

namespace remote {

// Bit by bit, most significant bit first: slow but plain, and deliberately unlike a table-driven
// version so that the two cannot share a mistake.
std::uint16_t Crc16Xmodem(std::span<const std::uint8_t> bytes) {
    constexpr std::uint16_t kPolynomial = 0x1021;
    std::uint16_t crc = 0;
    for (std::uint8_t byte : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool inputBit = ((byte >> bit) & 1) != 0;
            const bool topBit = (crc & 0x8000) != 0;
            crc = static_cast<std::uint16_t>(crc << 1);
            if (inputBit != topBit) {
                crc ^= kPolynomial;
            }
        }
    }
    return crc;
}

}  // namespace remote
