#include "tests/support/random_image.h"

#include <algorithm>
#include <random>

namespace {
constexpr std::size_t kImageBytes = 143360;
}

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
