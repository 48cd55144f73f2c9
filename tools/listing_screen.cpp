/*
 * Splits a listing's bytes into screen lines in one pass. Characters gather in one line until a
 * carriage return or the last column closes it, while zero bytes act as marks and are not shown.
 */
#include "tools/listing_screen.h"

namespace remote {

std::vector<std::string> ListingScreenLines(std::span<const std::uint8_t> stream) {
    constexpr std::uint8_t kCarriageReturn = 0x0D;
    constexpr std::uint8_t kEndMark = 0x00;
    std::vector<std::string> lines;
    std::string line;
    auto endLine = [&] {
        lines.push_back(line);
        line.clear();
    };
    for (std::size_t i = 0; i < stream.size(); ++i) {
        const std::uint8_t b = stream[i];
        if (b == kEndMark) {
            const bool endOfListing = i + 1 >= stream.size() || stream[i + 1] == kEndMark;
            if (endOfListing) {
                break;
            }
            ++i;  // a page pause: the byte after 0x00 is not shown
        } else if (b == kCarriageReturn) {
            endLine();
        } else {
            line.push_back(static_cast<char>(b));
            // A full line closes at once, so a 0x0D right after the fortieth character adds an
            // empty line.
            if (line.size() == kScreenColumns) {
                endLine();
            }
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace remote
