// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final XOR.

#include "engine/transfer_engine.h"

void CTransferEngine::BuildCrcTable() {
    for (std::int32_t i = 0; i < 256; ++i) {
        std::int32_t v = i * 256;
        for (int bit = 0; bit < 8; ++bit) {
            v = (v & 0x8000) != 0 ? (v << 1) ^ 0x1021 : v << 1;
        }
        // The bits shifted above bit 15 stay in the entry; Crc16 never lets them through.
        m_crcTable[i] = v;
    }
}

std::uint16_t CTransferEngine::Crc16(const std::uint8_t* p, std::int32_t len) const {
    std::uint16_t c = 0;
    for (std::int32_t k = 0; k < len; ++k) {
        const int index = ((c >> 8) ^ p[k]) & 0xFF;
        c = static_cast<std::uint16_t>(m_crcTable[index] ^ (c << 8));
    }
    return c;
}
