#include "net/address_range.h"

#include <algorithm>
#include <charconv>

namespace {

// The prefix length: one to three digits alone. A sign would let "-0" pass as /0, which admits
// everyone.
std::optional<int> ParsePrefixBits(const std::string& text, int maxBits) {
    if (text.empty() || text.size() > 3 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int bits = 0;
    std::from_chars(text.data(), text.data() + text.size(), bits);
    if (bits > maxBits) {
        return std::nullopt;
    }
    return bits;
}

}  // namespace

std::optional<AddressRange> AddressRange::Parse(const std::string& text) {
    const std::size_t slash = text.find('/');
    const std::optional<IpAddress> network = IpAddress::Parse(text.substr(0, slash));
    if (!network) {
        return std::nullopt;
    }
    const int maxBits = network->v6 ? 128 : 32;
    const std::optional<int> bits =
        slash == std::string::npos ? maxBits : ParsePrefixBits(text.substr(slash + 1), maxBits);
    if (!bits) {
        return std::nullopt;
    }
    return AddressRange{*network, *bits, text};
}

// Both sides are compared as IPv6, an IPv4 address as the IPv6 one that carries it: so a range
// written as ::ffff:a.b.c.d matches the IPv4 caller, whichever way the socket reported it.
bool AddressRange::Contains(const IpAddress& address) const {
    const std::array<std::uint8_t, 16> caller = address.Mapped();
    const std::array<std::uint8_t, 16> range = network.Mapped();
    const int bits = network.v6 ? prefixBits : prefixBits + IpAddress::kMappedPrefixBits;
    const int wholeBytes = bits / 8;
    if (!std::equal(range.begin(), range.begin() + wholeBytes, caller.begin())) {
        return false;
    }
    const int restBits = bits % 8;
    if (restBits == 0) {
        return true;
    }
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - restBits));
    return (range[wholeBytes] & mask) == (caller[wholeBytes] & mask);
}
