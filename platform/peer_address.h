#pragma once
// A caller's address from the sockaddr_storage the system's accept filled in. Every system names
// the fields alike (ss_family, sin_addr, sin6_addr.s6_addr), so one reading serves them all; each
// system's TCP file includes this after its own socket headers and names its types.

#include <cstdint>

#include "platform/ip_address.h"

template <typename SockaddrIn, typename SockaddrIn6, typename Storage>
IpAddress PeerAddress(const Storage& peer, int v6Family) {
    if (peer.ss_family == v6Family) {
        return IpAddress::FromBytes(true,
                                    reinterpret_cast<const SockaddrIn6&>(peer).sin6_addr.s6_addr);
    }
    const auto& v4 = reinterpret_cast<const SockaddrIn&>(peer);
    return IpAddress::FromBytes(false, reinterpret_cast<const std::uint8_t*>(&v4.sin_addr));
}
