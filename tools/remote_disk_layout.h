#pragma once
// The remote machine's disk as the transfer sees it: 35 tracks of 16 sectors of 256 bytes,
// moved in five chunks of seven tracks, each track from sector 15 down to sector 0.

#include <cstddef>

namespace remote {

inline constexpr int kSectorBytes = 256;
inline constexpr int kSectorsPerTrack = 16;
inline constexpr int kTracks = 35;
inline constexpr int kTracksPerChunk = 7;
inline constexpr int kSectorCount = kTracks * kSectorsPerTrack;  // 560
inline constexpr std::size_t kImageBytes =
    static_cast<std::size_t>(kSectorCount) * kSectorBytes;  // 143,360

inline constexpr unsigned char kAck = 0x06;
inline constexpr unsigned char kNak = 0x15;

// The sector number of a sector: absolute track × 16 + sector, 0 to 559. The program reports a
// refused or damaged packet with this number.
constexpr int SectorNumber(int track, int sector) {
    return track * kSectorsPerTrack + sector;
}

// The sector number of the sector at this position (0 to 559) of the transfer order: tracks
// ascending, and within a track sectors 15 down to 0.
constexpr int SectorAtPosition(int position) {
    return SectorNumber(position / kSectorsPerTrack,
                        kSectorsPerTrack - 1 - position % kSectorsPerTrack);
}

// Where a sector lies in a flat image file.
constexpr std::size_t ImageOffset(int sectorNumber) {
    return static_cast<std::size_t>(sectorNumber) * kSectorBytes;
}

}  // namespace remote
