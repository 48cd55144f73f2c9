#pragma once
// The facts of the line protocol and of the disk image, each in one place: the answer and
// status bytes, the image's geometry and transfer order, and the listing's framing. The
// engine speaks the protocol with them and the window reads its notifications with them.

#include <cstdint>

namespace protocol {

// Answers to a sector packet.
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNak = 0x15;
// In a packet, a difference of 0 starts a run: the next byte tells where the run ends.
inline constexpr std::uint8_t kRunMark = 0x00;
// A packet ends with the CRC-16 of its sector, low byte first.
inline constexpr int kCrcBytes = 2;

// The status byte that opens an image transfer: go ahead, or why not.
inline constexpr std::uint8_t kStatusGoAhead = 0x00;
inline constexpr std::uint8_t kStatusCantOpen = 0x1A;
inline constexpr std::uint8_t kStatusExists = 0x1C;
inline constexpr std::uint8_t kStatusNotImage = 0x1E;  // or no room for a new image

// The image: 35 tracks of 16 sectors of 256 bytes, moved in five chunks of seven tracks.
inline constexpr int kSectorBytes = 256;
inline constexpr int kSectorsPerTrack = 16;
inline constexpr int kTrackBytes = kSectorBytes * kSectorsPerTrack;  // 4,096
inline constexpr int kTracksPerChunk = 7;
inline constexpr int kSectorsPerChunk = kSectorsPerTrack * kTracksPerChunk;  // 112
inline constexpr int kChunkBytes = kTrackBytes * kTracksPerChunk;            // 28,672
inline constexpr int kChunks = 5;
inline constexpr int kImageBytes = kChunkBytes * kChunks;         // 143,360
inline constexpr int kImageSectors = kSectorsPerChunk * kChunks;  // 560
inline constexpr int kLastSector = kSectorsPerTrack - 1;          // sectors move 15 down to 0

// A sector's place in the transfer order (chunks and tracks ascending, sectors descending),
// 0 to 559: the progress value posted after it has moved. Divided by kSectorsPerChunk it gives
// the chunk; the remainder is the place within the chunk.
constexpr int ProgressValue(int chunk, int track, int sector) {
    return chunk * kSectorsPerChunk + track * kSectorsPerTrack + (kLastSector - sector);
}

// A sector's number on the disk, 0 to 559: absolute track × 16 + sector, as a chunk holds
// whole tracks.
constexpr int SectorNumber(int chunk, int track, int sector) {
    return chunk * kSectorsPerChunk + track * kSectorsPerTrack + sector;
}

// The absolute track (0 to 34) and the sector within it (0 to 15) of a sector number.
constexpr unsigned TrackOfSectorNumber(std::uintptr_t number) {
    return static_cast<unsigned>(number / kSectorsPerTrack);
}
constexpr unsigned SectorOfSectorNumber(std::uintptr_t number) {
    return static_cast<unsigned>(number % kSectorsPerTrack);
}

// The listing: a header, then the entries; 0x00 0x01 asks for a page reply (0x00 stops the
// listing) and 0x00 0x00 ends it.
inline constexpr char kListingHeader[] = "DIRECTORY OF ";
inline constexpr int kListingHeaderLength = sizeof(kListingHeader) - 1;  // 13
inline constexpr std::uint8_t kListingMark = 0x00;
inline constexpr std::uint8_t kListingPagePause = 0x01;
inline constexpr std::uint8_t kListingEnd = 0x00;
inline constexpr std::uint8_t kPageReplyStop = 0x00;
inline constexpr std::uint8_t kCarriageReturn = 0x0D;

}  // namespace protocol
