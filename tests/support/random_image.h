#pragma once
// Disk images for tests and benchmarks.

#include <cstdint>
#include <vector>

// A 143,360-byte image of noise from the seed, with a few long runs of equal bytes so that
// both kinds of coded unit cross the line.
std::vector<std::uint8_t> RandomImage(unsigned seed);

// A 143,360-byte image whose every sector holds noise of a random length from the seed, then
// zeros to its end, as the last sector of a file does: every packet ends in a run.
std::vector<std::uint8_t> SparseImage(unsigned seed);

// A 143,360-byte image laid out as a disk holds files: files of 1 to 40 sectors of noise from the
// seed, each ending part-way into its last sector with zeros to the sector's end, and empty
// sectors between them.
std::vector<std::uint8_t> FilesImage(unsigned seed);
