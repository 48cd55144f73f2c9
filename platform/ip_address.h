#pragma once
// An IPv4 or IPv6 address: a caller's, as the sockets hand it up, or one the user wrote. An IPv4
// address carried in an IPv6 one (::ffff:a.b.c.d) reads as the IPv4 address.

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
    // The address as IPv6: an IPv4 address as ::ffff:a.b.c.d, behind this many bits.
    static constexpr int kMappedPrefixBits = 96;
    std::array<std::uint8_t, 16> Mapped() const;
};
