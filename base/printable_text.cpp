/*
 * Copies text one character at a time, writing control characters and bytes outside well-formed
 * UTF-8 as \xNN escapes. SequenceLength measures the character at a position, IsControl judges it,
 * and PrintableText steps on by the bytes consumed, at least one per pass. A backslash is copied
 * unchanged, so an escape cannot be told from the same characters in the input.
 */
#include "base/printable_text.h"

#include <cstdint>

namespace {

// Well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing past U+10FFFF): the
// length of the sequence that begins at `at`, or 0 when the byte there begins none.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could compare as negative.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    std::uint8_t secondLow = 0x80;
    std::uint8_t secondHigh = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one above 0x9F would
        // be a surrogate, as ED A0 80 is U+D800.
        secondLow = lead == 0xE0 ? 0xA0 : 0x80;
        secondHigh = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // Likewise F0 8F would begin an overlong form, and F4 90 a value past U+10FFFF.
        secondLow = lead == 0xF0 ? 0x90 : 0x80;
        secondHigh = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        // Left over are stray continuation bytes, the overlong leads 0xC0 and 0xC1, and 0xF5
        // upward.
        return 0;
    }
    // The length test comes first, so that a sequence cut off at the end is not read beyond it.
    if (at + length > text.size() || byte(1) < secondLow || byte(1) > secondHigh) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

bool IsControl(std::string_view character) {
    // The character must hold at least one byte.
    const auto lead = static_cast<std::uint8_t>(character[0]);
    if (character.size() == 1) {
        return lead < 0x20 || lead == 0x7F;
    }
    // U+0080 to U+009F: 0xC2 0x80 to 0xC2 0x9F.
    return lead == 0xC2 && static_cast<std::uint8_t>(character[1]) < 0xA0;
}

void AppendEscape(std::string* out, char c) {
    constexpr char kHex[] = "0123456789abcdef";
    const auto value = static_cast<std::uint8_t>(c);
    *out += "\\x";
    *out += kHex[value >> 4];
    *out += kHex[value & 0x0F];
}

}  // namespace

std::string PrintableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = SequenceLength(text, at);
        // A bad byte is taken alone and the next one tried afresh: C3 41 becomes "\xc3A".
        const std::string_view character = text.substr(at, length == 0 ? 1 : length);
        if (length == 0 || IsControl(character)) {
            // Each byte gets its own escape, so U+0085 becomes "\xc2\x85".
            for (const char c : character) {
                AppendEscape(&out, c);
            }
        } else {
            out += character;
        }
        at += character.size();
    }
    return out;
}
