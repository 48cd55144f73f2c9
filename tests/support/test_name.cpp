/*
 * Builds test names byte by byte: letters, digits and underscores stay, a blank becomes an
 * underscore, and other bytes are spelled out or written in hex. "a=-7" gives "aX3DMinus7".
 */
#include "tests/support/test_name.h"

#include <cctype>
#include <cstdio>

namespace {

// An empty string drops the sign, so "don't" becomes "dont"; null tells the caller to write the
// byte in hex.
const char* SpelledSign(char c) {
    switch (c) {
        case '-':
            return "Minus";
        case '+':
            return "Plus";
        case '/':
            return "Slash";
        case '.':
            return "Dot";
        case '\t':
            return "Tab";
        case '\'':
            return "";
        case ',':
            return "";
        default:
            return nullptr;
    }
}

}  // namespace

std::string TestName(std::string_view description) {
    std::string name;
    for (const char c : description) {
        // isalnum is undefined for negative values, which a plain char above 0x7F can be.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) != 0 || c == '_') {
            name += c;
        } else if (c == ' ') {
            name += '_';
        } else if (const char* spelled = SpelledSign(c)) {
            name += spelled;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "X%02X", u);
            name += hex;
        }
    }
    // Text of nothing but dropped signs, such as ",", also ends up here as "Empty".
    return name.empty() ? "Empty" : name;
}

std::string ArgumentsName(const std::vector<const char*>& args) {
    std::string joined;
    for (const char* arg : args) {
        joined += joined.empty() ? arg : std::string(" ") + arg;
    }
    return TestName(joined);
}
