/*
 * Turns the text of a network line into a NetworkLineName and back. Parsing picks the kind by the
 * scheme, splits the rest at '?', reads host and port from the front, and then, for a listening
 * line alone, the options. Each helper step returns an empty string on success or the reason it
 * failed, so the caller gets a complete value or none. A bare listening address is first made into
 * a full name and so passes the same checks.
 */
#include "net/network_line_name.h"

#include <charconv>

namespace {

constexpr const char* kSocketScheme = "socket://";
constexpr const char* kRfc2217Scheme = "rfc2217://";
constexpr const char* kListenScheme = "listen://";
constexpr const char* kLoopback = "127.0.0.1";

// A text shorter than the prefix is compared at its own length and does not match. Case counts.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The whole text must be digits: from_chars takes no sign or leading blank here, and stopping
// early, as in "80x", fails. The check against 65535 keeps the cast below lossless.
std::optional<std::uint16_t> ParsePort(const std::string& text) {
    unsigned value = 0;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value);
    if (text.empty() || error != std::errc() || end != last || value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// Checks length and characters only, so a dotted IPv4 address passes as a name. A colon is
// refused, which leaves IPv6 to the bracketed form.
bool ValidHostName(const std::string& host) {
    if (host.empty() || host.size() > 253) {
        return false;
    }
    for (const char c : host) {
        const bool bLetterOrDigit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!bLetterOrDigit && c != '-' && c != '.' && c != '_') {
            return false;
        }
    }
    return true;
}

// HOST:PORT with an optional bracketed IPv6 host into *pName; else why not.
std::string ParseHostAndPort(const std::string& text, NetworkLineName* pName) {
    std::string host;
    std::string port;
    if (StartsWith(text, "[")) {
        const std::size_t close = text.find(']');
        // For "[::1]:4000" close is 4, so the host is "::1" and the port starts at index 6. When
        // ']' ends the text, compare sees an empty piece and reports a mismatch instead of
        // throwing.
        if (close == std::string::npos || text.compare(close + 1, 1, ":") != 0) {
            return "'" + text + "' is not [IPV6-ADDRESS]:PORT";
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
        if (const auto address = IpAddress::Parse(host); !address || !address->v6) {
            return "'" + host + "' is not an IPv6 address";
        }
    } else {
        // The last colon splits: "::1:4000" gives the host "::1", which ValidHostName then
        // refuses.
        const std::size_t colon = text.rfind(':');
        if (colon == std::string::npos) {
            return "'" + text + "' has no :PORT";
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (!ValidHostName(host)) {
            return "'" + host + "' is not a host name or address";
        }
    }
    const std::optional<std::uint16_t> number = ParsePort(port);
    if (!number) {
        return "'" + port + "' is not a TCP port number 1 to 65535";
    }
    pName->host = host;
    pName->port = *number;
    return {};
}

// The options after '?' of a listening name: "telnet" and "allow=CIDR", joined by '&'.
std::string ParseListenOptions(const std::string& text, NetworkLineName* pName) {
    std::size_t from = 0;
    // The test is <= so that an empty last option is still seen: after "telnet&" (size 7) from is
    // 7, and the empty option is refused. After plain "telnet" from is 7, past size 6, and the
    // loop ends.
    while (from <= text.size()) {
        const std::size_t end = std::min(text.find('&', from), text.size());
        const std::string option = text.substr(from, end - from);
        if (option == "telnet") {
            pName->telnet = true;
        } else if (StartsWith(option, "allow=")) {
            const std::string range = option.substr(6);
            const std::optional<AddressRange> parsed = AddressRange::Parse(range);
            if (!parsed) {
                return "'" + range + "' is not an address range such as 192.168.1.0/24";
            }
            pName->allowed.push_back(*parsed);
        } else {
            return "'" + option + "' is neither telnet nor allow=CIDR";
        }
        from = end + 1;
    }
    return {};
}

}  // namespace

bool IsNetworkLineName(const std::string& text) {
    return StartsWith(text, kSocketScheme) || StartsWith(text, kRfc2217Scheme) ||
           StartsWith(text, kListenScheme);
}

std::string NetworkLineName::HostAndPort() const {
    const bool bBrackets = host.find(':') != std::string::npos;
    return (bBrackets ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string NetworkLineName::Text() const {
    switch (kind) {
        case Kind::kSocket:
            return kSocketScheme + HostAndPort();
        case Kind::kRfc2217:
            return kRfc2217Scheme + HostAndPort();
        case Kind::kListen:
            break;
    }
    std::string text = kListenScheme + HostAndPort();
    // The first option written takes '?' and later ones '&', whether or not telnet comes first.
    char separator = '?';
    if (telnet) {
        text += "?telnet";
        separator = '&';
    }
    for (const AddressRange& range : allowed) {
        text += separator + ("allow=" + range.text);
        separator = '&';
    }
    return text;
}

std::optional<NetworkLineName> ParseNetworkLineName(const std::string& text, std::string* pError) {
    NetworkLineName name;
    std::string rest;
    if (StartsWith(text, kSocketScheme)) {
        rest = text.substr(std::string(kSocketScheme).size());
    } else if (StartsWith(text, kRfc2217Scheme)) {
        name.kind = NetworkLineName::Kind::kRfc2217;
        name.telnet = true;
        rest = text.substr(std::string(kRfc2217Scheme).size());
    } else if (StartsWith(text, kListenScheme)) {
        name.kind = NetworkLineName::Kind::kListen;
        rest = text.substr(std::string(kListenScheme).size());
    } else {
        *pError = "'" + text + "' is not socket://HOST:PORT, rfc2217://HOST:PORT or listen://";
        return std::nullopt;
    }
    const std::size_t query = rest.find('?');
    if (query != std::string::npos && name.kind != NetworkLineName::Kind::kListen) {
        *pError = "'" + text + "' takes no options after '?'";
        return std::nullopt;
    }
    // Without a '?' query is npos, and substr takes all of rest.
    std::string reason = ParseHostAndPort(rest.substr(0, query), &name);
    if (reason.empty() && query != std::string::npos) {
        reason = ParseListenOptions(rest.substr(query + 1), &name);
    }
    if (!reason.empty()) {
        *pError = reason;
        return std::nullopt;
    }
    return name;
}

std::optional<NetworkLineName> ParseListenAddress(const std::string& text, std::string* pError) {
    // Options are refused here, since appending the text to the scheme would otherwise let them
    // through.
    if (text.find_first_of("?&") != std::string::npos) {
        *pError = "'" + text + "' is not [ADDRESS:]PORT";
        return std::nullopt;
    }
    const bool bPortOnly = text.find_first_not_of("0123456789") == std::string::npos;
    return ParseNetworkLineName(kListenScheme + (bPortOnly ? kLoopback + (":" + text) : text),
                                pError);
}
