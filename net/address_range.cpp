#include "net/address_range.h"

#include <algorithm>
#include <charconv>

std::optional<AddressRange> AddressRange::Parse(const std::string& text) {
    const std::size_t slash = text.find('/');
    const std::optional<IpAddress> network = IpAddress::Parse(text.substr(0, slash));
    if (!network) {
        return std::nullopt;
    }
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
    if (restBits == 0) {
        return true;
    }
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - restBits));
    return (network.bytes[wholeBytes] & mask) == (caller.bytes[wholeBytes] & mask);
}
