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
    std::fill(image.begin() + 1000, image.begin() + 1300, 0x00);
    std::fill(image.begin() + 50000, image.begin() + 50256, 0xE5);
    return image;
}

std::vector<std::uint8_t> SparseImage(unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> noiseLength(0, kSectorBytes - 1);
    std::vector<std::uint8_t> image(kImageBytes, 0x00);
    for (std::size_t sector = 0; sector < kImageBytes; sector += kSectorBytes) {
        const std::size_t length = noiseLength(generator);
        for (std::size_t i = 0; i < length; ++i) {
            image[sector + i] = static_cast<std::uint8_t>(byte(generator));
        }
    }
    return image;
}
