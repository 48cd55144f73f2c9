// Sector packets: each byte sent as its difference from the byte before, repeats shortened to
// a run unit (0x00 and the end position), then the CRC-16 of the sector, low byte first. The
// receiving side answers ACK or NAK; a refused packet is sent again whole.

#include "engine/transfer_engine.h"

namespace {

using protocol::kAck;
using protocol::kCrcBytes;
using protocol::kNak;
using protocol::kRunMark;
using protocol::kSectorBytes;
using protocol::kTrackBytes;

std::uint8_t* SectorAt(std::uint8_t* pBuffer, int nTrack, int nSector) {
    return pBuffer + nTrack * kTrackBytes + nSector * kSectorBytes;
}

// The port may gather a packet's bytes in the driver only after this many packets in a row came
// as long as announced. A packet that a run ends sooner (an empty sector, the last sector of a
// file) while its bytes gather would wait there for the port's next look, so after one the
// bytes are taken as they come until the data is dense again.
constexpr int kDensePacketsBeforeGathering = 2;

}  // namespace

void CTransferEngine::PostBadCrc(int nChunk, int nTrack, int nSector) {
    const int sectorNumber = protocol::SectorNumber(nChunk, nTrack, nSector);
    PostNotification(m_hWndNotify, WM_ENGINE_BAD_CRC, static_cast<std::uintptr_t>(sectorNumber));
}

// Sends the coded sector and its check bytes; false when a stop cut it short.
bool CTransferEngine::SendPacket(const std::uint8_t* pSector) {
    std::uint8_t v = 0;
    int i = 0;
    while (i < kSectorBytes) {
        const std::uint8_t c = pSector[i];
        const auto d = static_cast<std::uint8_t>(c - v);
        v = c;
        WriteByte(d);
        if (d != 0) {
            ++i;
        } else {
            while (m_bRunning != 0 && i < kSectorBytes && pSector[i] == c) {
                ++i;
            }
            WriteByte(static_cast<std::uint8_t>(i & 0xFF));
        }
        if (m_bRunning == 0) {
            return false;
        }
    }
    const std::uint16_t crc = Crc16(pSector, kSectorBytes);
    WriteByte(static_cast<std::uint8_t>(crc & 0xFF));
    WriteByte(static_cast<std::uint8_t>(crc >> 8));
    return true;
}

void CTransferEngine::SendSector(std::uint8_t* pBuffer, int nChunk, int nTrack, int nSector) {
    const std::uint8_t* pSector = SectorAt(pBuffer, nTrack, nSector);
    for (;;) {
        if (!SendPacket(pSector)) {
            return;
        }
        const std::uint8_t answer = ReadByte();
        if (m_bRunning == 0 || answer == kAck) {
            return;
        }
        PostBadCrc(nChunk, nTrack, nSector);
    }
}

// Unless a run shortens it, the rest of the packet is one byte for each sector byte still to
// come, then the CRC: the port need not wake the worker before that much has come. A run may
// reach the end of the sector, so after its mark only its end byte and the CRC are certain.
void CTransferEngine::ExpectRestOfPacket(int nDecoded, bool bMayGather) {
    ExpectedStream rest;
    rest.nBytes = static_cast<std::uint32_t>(kSectorBytes - nDecoded + kCrcBytes);
    rest.earlyEndMark = kRunMark;
    rest.nTailAfterMark = 1 + kCrcBytes;
    rest.bMayGather = bMayGather;
    m_pPort->ExpectInput(rest);
}

// Decodes one packet's data into the sector; false when a stop cut it short. Whatever arrives,
// every store stays inside the sector's 256 bytes.
bool CTransferEngine::ReceivePacket(std::uint8_t* pSector) {
    const bool bGather = m_nDensePackets >= kDensePacketsBeforeGathering;
    std::uint8_t v = 0;
    int i = 0;
    int nBytesRead = 0;
    ExpectRestOfPacket(i, bGather);
    while (i < kSectorBytes) {
        const std::uint8_t b = ReadByte();
        ++nBytesRead;
        if (b != 0) {
            v = static_cast<std::uint8_t>(v + b);
            pSector[i++] = v;
        } else {
            const int end = ReadByte();
            ++nBytesRead;
            do {
                pSector[i++] = v;
            } while (m_bRunning != 0 && i < kSectorBytes && i != end);
            ExpectRestOfPacket(i, bGather);
        }
        if (m_bRunning == 0) {
            return false;
        }
    }
    // A run of one byte takes two: only a longer run makes the packet shorter than announced.
    m_nDensePackets = nBytesRead >= kSectorBytes ? m_nDensePackets + 1 : 0;
    return true;
}

void CTransferEngine::ReceiveSector(std::uint8_t* pBuffer, int nChunk, int nTrack, int nSector) {
    std::uint8_t* pSector = SectorAt(pBuffer, nTrack, nSector);
    for (;;) {
        if (!ReceivePacket(pSector)) {
            return;
        }
        const std::uint8_t low = ReadByte();
        const std::uint8_t high = ReadByte();
        if (m_bRunning == 0) {
            return;
        }
        if (Crc16(pSector, kSectorBytes) == high * 256 + low) {
            WriteByte(kAck);
            return;
        }
        PostBadCrc(nChunk, nTrack, nSector);
        WriteByte(kNak);
    }
}
