/*
 * Measures and cuts UTF-8 text by terminal columns. Both public functions walk the text with
 * NextCharacter, which decodes one code point and moves the index on, and add up what ColumnsOf
 * finds in the two range tables. A character in neither table counts as one column.
 */
#include "serve/terminal_columns.h"

#include <array>
#include <utility>

namespace {

using Range = std::pair<char32_t, char32_t>;

// Characters that take no column of their own.
constexpr std::array kZeroWidth{
    Range{0x0300, 0x036F}, Range{0x0483, 0x0489}, Range{0x0591, 0x05BD}, Range{0x0610, 0x061A},
    Range{0x064B, 0x065F}, Range{0x1AB0, 0x1AFF}, Range{0x1DC0, 0x1DFF}, Range{0x200B, 0x200F},
    Range{0x20D0, 0x20FF}, Range{0xFE00, 0xFE0F}, Range{0xFE20, 0xFE2F},
};

// Characters that take two columns.
constexpr std::array kWide{
    Range{0x1100, 0x115F},   Range{0x2E80, 0x303E},   Range{0x3041, 0x33FF},
    Range{0x3400, 0x4DBF},   Range{0x4E00, 0x9FFF},   Range{0xA000, 0xA4CF},
    Range{0xAC00, 0xD7A3},   Range{0xF900, 0xFAFF},   Range{0xFE30, 0xFE4F},
    Range{0xFF00, 0xFF60},   Range{0xFFE0, 0xFFE6},   Range{0x1F300, 0x1F64F},
    Range{0x1F900, 0x1F9FF}, Range{0x20000, 0x3FFFD},
};

template <std::size_t N>
bool InRanges(char32_t c, const std::array<Range, N>& ranges) {
    for (const Range& range : ranges) {
        if (c >= range.first && c <= range.second) {
            return true;
        }
    }
    return false;
}

// The code point that begins at text[*i], moving *i past it; a byte that begins no valid
// sequence stands for itself, one column like the replacement a terminal shows.
char32_t NextCharacter(const std::string& text, std::size_t* i) {
    const auto lead = static_cast<unsigned char>(text[(*i)++]);
    // How many continuation bytes the lead byte announces: 0xC3 one, 0xE4 two, 0xF0 three, ASCII
    // and a stray continuation byte none. The mask below then keeps the lead's payload bits: E4 BD
    // A0 gives 4, then 0x13D, then 0x4F60, a wide character.
    const int length = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t c = length == 0 ? lead : lead & (0x3F >> length);
    for (int k = 0; k < length && *i < text.size(); ++k) {
        const auto next = static_cast<unsigned char>(text[*i]);
        // The byte that breaks a sequence is not consumed, so the next call reads it as a
        // character of its own.
        if ((next & 0xC0) != 0x80) {
            break;
        }
        c = (c << 6) | (next & 0x3F);
        ++*i;
    }
    return c;
}

std::size_t ColumnsOf(char32_t c) {
    return InRanges(c, kZeroWidth) ? 0 : InRanges(c, kWide) ? 2 : 1;
}

}  // namespace

std::size_t TerminalColumns(const std::string& text) {
    std::size_t columns = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        columns += ColumnsOf(NextCharacter(text, &i));
    }
    return columns;
}

std::string CutToColumns(const std::string& text, std::size_t columns) {
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        used += ColumnsOf(NextCharacter(text, &next));
        // A wide character that would pass the limit is left out whole, so the result may be a
        // column short.
        if (used > columns) {
            return text.substr(0, i);
        }
        i = next;
    }
    return text;
}
