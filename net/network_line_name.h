#pragma once
// The names that make a line a network line, read and written:
//   socket://HOST:PORT        a raw TCP byte stream to a serial server
//   rfc2217://HOST:PORT       telnet with the far serial port's settings (COM-PORT)
//   listen://ADDRESS:PORT     wait for one caller at a time; "?telnet" frames the call as
//                             telnet, each "&allow=CIDR" (or "?allow=") limits who may call
// A host or address is a name, a dotted IPv4 address or a bracketed IPv6 address.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/address_range.h"

struct NetworkLineName {
    enum class Kind { kSocket, kRfc2217, kListen };
    Kind kind = Kind::kSocket;
    std::string host;  // without brackets
    std::uint16_t port = 0;
    bool telnet = false;  // rfc2217 always is
    std::vector<AddressRange> allowed;

    // The name as written above; parsing it gives this value back.
    std::string Text() const;
    // HOST:PORT, brackets around an IPv6 address.
    std::string HostAndPort() const;
};

// Whether the text is meant as a network line (it begins with one of the three schemes).
bool IsNetworkLineName(const std::string& text);

// The line the text names; else nullopt and *pError says why, naming the value.
std::optional<NetworkLineName> ParseNetworkLineName(const std::string& text, std::string* pError);

// A listening address as the user gives it, [ADDRESS:]PORT; without an address, the loopback
// interface only.
std::optional<NetworkLineName> ParseListenAddress(const std::string& text, std::string* pError);
