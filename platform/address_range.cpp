#include "platform/address_range.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

namespace {

constexpr std::array<std::uint8_t, 12> kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

}  // namespace

std::optional<IpAddress> IpAddress::Parse(const std::string& text) {
    IpAddress address;
    if (inet_pton(AF_INET, text.c_str(), address.bytes.data()) == 1) {
        return address;
    }
    address.v6 = true;
    if (inet_pton(AF_INET6, text.c_str(), address.bytes.data()) == 1) {
        return address;
    }
    return std::nullopt;
}

std::string IpAddress::Text() const {
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof text);
    return text;
}

IpAddress IpAddress::Unmapped() const {
    if (!v6 || !std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), bytes.begin())) {
        return *this;
    }
    IpAddress v4;
    std::copy_n(bytes.begin() + kMappedPrefix.size(), 4, v4.bytes.begin());
    return v4;
}

bool IpAddress::IsLoopback() const {
    const IpAddress plain = Unmapped();
    if (!plain.v6) {
        return plain.bytes[0] == 127;
    }
    return std::all_of(plain.bytes.begin(), plain.bytes.end() - 1, [](auto b) { return b == 0; }) &&
           plain.bytes[15] == 1;
}

std::optional<AddressRange> AddressRange::Parse(const std::string& text) {
    const std::size_t slash = text.find('/');
    const std::optional<IpAddress> network = IpAddress::Parse(text.substr(0, slash));
    if (!network) {
        return std::nullopt;
    }
    // Without a slash the full width stays in force, so the range holds a single address.
    const int maxBits = network->v6 ? 128 : 32;
    int bits = maxBits;
    if (slash != std::string::npos) {
        const char* first = text.data() + slash + 1;
        const char* last = text.data() + text.size();
        const auto [end, error] = std::from_chars(first, last, bits);
        if (first == last || error != std::errc() || end != last || bits < 0 || bits > maxBits) {
            return std::nullopt;
        }
    }
    return AddressRange{*network, bits, text};
}

bool AddressRange::Contains(const IpAddress& address) const {
    const IpAddress caller = address.Unmapped();
    if (caller.v6 != network.v6) {
        return false;
    }
    const int wholeBytes = prefixBits / 8;
    if (!std::equal(network.bytes.begin(), network.bytes.begin() + wholeBytes,
                    caller.bytes.begin())) {
        return false;
    }
    const int restBits = prefixBits % 8;
    // Returning here also keeps a full-length prefix from indexing past the address: /128 gives
    // wholeBytes 16. A /0 compares nothing and matches its whole family.
    if (restBits == 0) {
        return true;
    }
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - restBits));
    return (network.bytes[wholeBytes] & mask) == (caller.bytes[wholeBytes] & mask);
}
