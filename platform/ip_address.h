#pragma once
// An IPv4 or IPv6 address range in CIDR notation ("192.168.1.0/24", "::1/128"; a bare address
// is the range of that address alone), and whether a caller's address lies within it. An IPv4
// caller seen on an IPv6 socket (::ffff:a.b.c.d) matches IPv4 ranges.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct IpAddress {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first four

    // Dotted IPv4 or IPv6 text (no brackets); nullopt for anything else.
    static std::optional<IpAddress> Parse(const std::string& text);
    // The address in the system's byte order: 16 bytes for IPv6, else 4; an IPv4 address
    // carried in an IPv6 one becomes plain IPv4.
    static IpAddress FromBytes(bool bV6, const std::uint8_t* pBytes);
    std::string Text() const;
    // 127.0.0.0/8 or ::1 (also as ::ffff:127.x.y.z).
    bool IsLoopback() const;
    // An IPv4 address carried in an IPv6 one becomes plain IPv4.
    IpAddress Unmapped() const;
};

struct AddressRange {
    IpAddress network;
    int prefixBits = 0;
    std::string text;  // as the user wrote it

    static std::optional<AddressRange> Parse(const std::string& text);
    bool Contains(const IpAddress& address) const;
};
