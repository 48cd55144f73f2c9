/*
 * Builds test images of 143360 bytes, which is 560 sectors of 256, from a seeded generator, so
 * that a failing case can be repeated from its seed. They differ in how noise and zeros are laid
 * out: noise nearly throughout, a noisy start in each sector, or runs of sectors shaped like
 * files.
 */
#include "tests/support/random_image.h"

#include <algorithm>
#include <random>

namespace {
constexpr std::size_t kImageBytes = 143360;
constexpr std::size_t kSectorBytes = 256;
}  // namespace

std::vector<std::uint8_t> RandomImage(unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> image(kImageBytes);
    for (auto& b : image) {
        b = static_cast<std::uint8_t>(byte(generator));
    }
    // Two runs of one value break the noise. The zeros cover 1000 to 1299, and so the whole sector
    // at 1024; the 0xE5 run is a sector long but starts 80 bytes into one, so it spans two.
    std::fill(image.begin() + 1000, image.begin() + 1300, 0x00);
    std::fill(image.begin() + 50000, image.begin() + 50256, 0xE5);
    return image;
}

namespace {

// Fills the start of the sector at `sector` with noise of a random length below a sector's.
void FillPartly(std::vector<std::uint8_t>& image, std::size_t sector, std::mt19937& generator) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> noiseLength(0, kSectorBytes - 1);
    // At most 255 bytes are written, so the sector's last byte keeps its value, which is zero in
    // both callers.
    const std::size_t length = noiseLength(generator);
    for (std::size_t i = 0; i < length; ++i) {
        image[sector + i] = static_cast<std::uint8_t>(byte(generator));
    }
}

}  // namespace

std::vector<std::uint8_t> SparseImage(unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> image(kImageBytes, 0x00);
    for (std::size_t sector = 0; sector < kImageBytes; sector += kSectorBytes) {
        FillPartly(image, sector, generator);
    }
    return image;
}

// Walks the image sector by sector: about three times in ten it leaves one zero sector, otherwise
// it lays down a file of 1 to 40 sectors whose last one is partly filled.
std::vector<std::uint8_t> FilesImage(unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> fileSectors(1, 40);
    std::bernoulli_distribution emptySector(0.3);
    std::vector<std::uint8_t> image(kImageBytes, 0x00);
    std::size_t sector = 0;
    while (sector < kImageBytes) {
        if (emptySector(generator)) {
            sector += kSectorBytes;
            continue;
        }
        // A file of 3 sectors gets 512 bytes of noise here and its third sector below; a file of 1
        // gets none here.
        const std::size_t fileEnd =
            std::min(kImageBytes, sector + (fileSectors(generator) - 1) * kSectorBytes);
        for (; sector < fileEnd; ++sector) {
            image[sector] = static_cast<std::uint8_t>(byte(generator));
        }
        // A file cut off by the end of the image has no last sector to fill, and writing one would
        // run past the vector.
        if (sector < kImageBytes) {
            FillPartly(image, sector, generator);
            sector += kSectorBytes;
        }
    }
    return image;
}
