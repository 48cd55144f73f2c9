#pragma once
// An IPv4 or IPv6 address range in CIDR notation ("192.168.1.0/24", "::1/128"; a bare address
// is the range of that address alone), and whether a caller's address lies within it. An IPv4
// caller seen on an IPv6 socket (::ffff:a.b.c.d) matches IPv4 ranges, and a range written in
// that mapped form matches IPv4 callers.

#include <optional>
#include <string>

#include "platform/ip_address.h"

struct AddressRange {
    IpAddress network;
    int prefixBits = 0;
    std::string text;  // as the user wrote it

    static std::optional<AddressRange> Parse(const std::string& text);
    bool Contains(const IpAddress& address) const;
};
