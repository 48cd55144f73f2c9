#include "base/lenient_number.h"

#include <cstdlib>
#include <limits>

std::int32_t ReadLeadingNumber(const std::string& text) {
    // strtol reads exactly what atol reads, but saturates instead of overflowing.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    constexpr long kMin = std::numeric_limits<std::int32_t>::min();
    constexpr long kMax = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value < kMin ? kMin : (value > kMax ? kMax : value));
}
