/*
 * Turns IPv4 and IPv6 addresses from text or raw bytes into one struct and back, and converts
 * between plain IPv4 and the form carried in IPv6. Parse tries dotted IPv4 first and IPv6 second;
 * both end in ParseNumber, which is strict about length and range. An IPv4 address fills the first
 * four bytes and leaves the rest zero, and v6 tells the two apart. FromBytes and IsLoopback go
 * through Unmapped, while Parse keeps the form that was written.
 */
#include "platform/ip_address.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

namespace {

constexpr std::array<std::uint8_t, 12> kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
static_assert(kMappedPrefix.size() * 8 == IpAddress::kMappedPrefixBits);

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at = text.find(separator); at != std::string::npos;
         at = text.find(separator, from)) {
        parts.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    // The rest after the last separator counts even when it is empty: "1..2" gives "1", "" and
    // "2", and an empty text gives one empty part. ParseNumber turns empty parts down.
    parts.push_back(text.substr(from));
    return parts;
}

// A number of 1 to maxDigits digits in the base, at most maxValue.
bool ParseNumber(const std::string& text, int base, std::size_t maxDigits, unsigned maxValue,
                 unsigned* pValue) {
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, *pValue, base);
    // from_chars stops at the first character that is no digit of the base, so end must have
    // reached last: "0x1" in base 16 stops after the 0 and fails.
    return !text.empty() && text.size() <= maxDigits && error == std::errc() && end == last &&
           *pValue <= maxValue;
}

// Dotted IPv4 into four bytes.
bool ParseV4(const std::string& text, std::uint8_t* pBytes) {
    const std::vector<std::string> parts = Split(text, '.');
    if (parts.size() != 4) {
        return false;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        unsigned value = 0;
        if (!ParseNumber(parts[i], 10, 3, 255, &value)) {
            return false;
        }
        // Bytes are stored as they parse, so a bad later part leaves the earlier ones behind.
        // Parse can still go on to ParseV6, which overwrites all 16 on success.
        pBytes[i] = static_cast<std::uint8_t>(value);
    }
    return true;
}

// Groups of hex digits (the last may be dotted IPv4) into 16-bit values; false when malformed.
bool ParseGroups(const std::string& text, std::vector<std::uint16_t>* pGroups) {
    // One side of "::" may be empty, as in "::1". Split would give one empty part for it, and that
    // would count as malformed.
    if (text.empty()) {
        return true;
    }
    const std::vector<std::string> parts = Split(text, ':');
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::uint8_t v4[4];
        unsigned value = 0;
        if (i + 1 == parts.size() && parts[i].find('.') != std::string::npos &&
            ParseV4(parts[i], v4)) {
            pGroups->push_back(static_cast<std::uint16_t>(v4[0] << 8 | v4[1]));
            pGroups->push_back(static_cast<std::uint16_t>(v4[2] << 8 | v4[3]));
        } else if (ParseNumber(parts[i], 16, 4, 0xFFFF, &value)) {
            pGroups->push_back(static_cast<std::uint16_t>(value));
        } else {
            return false;
        }
    }
    return true;
}

// IPv6 text, with at most one "::" standing for zero groups.
bool ParseV6(const std::string& text, std::uint8_t* pBytes) {
    // The second search starts at gap + 1 so that ":::" is turned down too. The gap stands for at
    // least one group, hence the limit of 7 written ones.
    const std::size_t gap = text.find("::");
    std::vector<std::uint16_t> head;
    std::vector<std::uint16_t> tail;
    if (gap == std::string::npos) {
        if (!ParseGroups(text, &head) || head.size() != 8) {
            return false;
        }
    } else if (text.find("::", gap + 1) != std::string::npos ||
               !ParseGroups(text.substr(0, gap), &head) ||
               !ParseGroups(text.substr(gap + 2), &tail) || head.size() + tail.size() > 7) {
        return false;
    }
    std::vector<std::uint16_t> groups = head;
    // Zeros fill the gap: "2001:db8::1" has a head of 2 and a tail of 1, so the head grows to 7
    // groups and the tail completes 8.
    groups.resize(8 - tail.size(), 0);
    groups.insert(groups.end(), tail.begin(), tail.end());
    for (std::size_t i = 0; i < 8; ++i) {
        pBytes[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
        pBytes[2 * i + 1] = static_cast<std::uint8_t>(groups[i]);
    }
    return true;
}

// IPv6 groups in hex, the longest run of two or more zero groups written "::".
std::string V6Text(const std::array<std::uint8_t, 16>& bytes) {
    std::uint16_t groups[8];
    for (int i = 0; i < 8; ++i) {
        groups[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    }
    int bestStart = -1;
    // Starting at 1 keeps a lone zero group written as 0, and the strict comparison below lets the
    // first of two equally long runs win.
    int bestLength = 1;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && groups[j] == 0) {
            ++j;
        }
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    std::string text;
    for (int i = 0; i < 8; ++i) {
        // For 1:0:0:2:0:0:0:3 the best run starts at 4 with length 3. The index moves to 6, the
        // loop steps it to 7, and the text becomes "1:0:0:2::3".
        if (i == bestStart) {
            text += "::";
            i += bestLength - 1;
            continue;
        }
        char group[8];
        std::snprintf(group, sizeof group, "%x", groups[i]);
        if (!text.empty() && text.back() != ':') {
            text += ':';
        }
        text += group;
    }
    return text;
}

}  // namespace

std::optional<IpAddress> IpAddress::Parse(const std::string& text) {
    IpAddress address;
    if (ParseV4(text, address.bytes.data())) {
        return address;
    }
    address.v6 = true;
    if (ParseV6(text, address.bytes.data())) {
        return address;
    }
    return std::nullopt;
}

std::string IpAddress::Text() const {
    if (v6) {
        return V6Text(bytes);
    }
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
           std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
}

IpAddress IpAddress::FromBytes(bool bV6, const std::uint8_t* pBytes) {
    IpAddress address;
    address.v6 = bV6;
    std::copy_n(pBytes, bV6 ? 16 : 4, address.bytes.begin());
    return address.Unmapped();
}

IpAddress IpAddress::Unmapped() const {
    if (!v6 || !std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), bytes.begin())) {
        return *this;
    }
    IpAddress v4;
    std::copy_n(bytes.begin() + kMappedPrefix.size(), 4, v4.bytes.begin());
    return v4;
}

std::array<std::uint8_t, 16> IpAddress::Mapped() const {
    if (v6) {
        return bytes;
    }
    std::array<std::uint8_t, 16> mapped{};
    std::copy(kMappedPrefix.begin(), kMappedPrefix.end(), mapped.begin());
    std::copy_n(bytes.begin(), 4, mapped.begin() + kMappedPrefix.size());
    return mapped;
}

bool IpAddress::IsLoopback() const {
    const IpAddress plain = Unmapped();
    if (!plain.v6) {
        return plain.bytes[0] == 127;
    }
    return std::all_of(plain.bytes.begin(), plain.bytes.end() - 1, [](auto b) { return b == 0; }) &&
           plain.bytes[15] == 1;
}
