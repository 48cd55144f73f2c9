// The names of network lines and the address ranges that limit callers: what is accepted, how
// it reads back, and a reason naming the value for what is not.

#include "net/network_line_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Kind = NetworkLineName::Kind;

// One name that must be accepted, with the parts it must split into. The text is both the input
// and the expected output of Text(), so a new row has to be spelled exactly as Text() writes it,
// with its options in the same order.
struct Good {
    std::string text;
    Kind kind;
    // Without the brackets of an IPv6 address: [::1] in the text is ::1 here.
    std::string host;
    std::uint16_t port;
    bool telnet;
    // How many allow= ranges the name carries; 0 when it has none.
    std::size_t allowed;
};

TEST(NetworkLineName, AcceptedNamesReadBackAsWritten) {
    const Good cases[] = {
        {"socket://127.0.0.1:2000", Kind::kSocket, "127.0.0.1", 2000, false, 0},
        {"socket://serial-server.local:4001", Kind::kSocket, "serial-server.local", 4001, false, 0},
        {"rfc2217://[::1]:7000", Kind::kRfc2217, "::1", 7000, true, 0},
        {"listen://0.0.0.0:6502?telnet&allow=192.168.1.0/24&allow=::1", Kind::kListen, "0.0.0.0",
         6502, true, 2},
        {"listen://127.0.0.1:65535?allow=10.0.0.0/8", Kind::kListen, "127.0.0.1", 65535, false, 1},
    };
    for (const Good& c : cases) {
        std::string reason;
        const auto name = ParseNetworkLineName(c.text, &reason);
        // Ends the test at the first name that fails to parse, since the lines below dereference
        // the result.
        ASSERT_TRUE(name) << c.text << ": " << reason;
        EXPECT_TRUE(IsNetworkLineName(c.text));
        EXPECT_EQ(name->kind, c.kind) << c.text;
        EXPECT_EQ(name->host, c.host) << c.text;
        EXPECT_EQ(name->port, c.port) << c.text;
        EXPECT_EQ(name->telnet, c.telnet) << c.text;
        EXPECT_EQ(name->allowed.size(), c.allowed) << c.text;
        EXPECT_EQ(name->Text(), c.text);
    }
}

TEST(NetworkLineName, RefusedNamesNameTheBadPart) {
    // The second string is only a part of the message, the piece that quotes the offending value.
    // The ports 0 and 65536 lie just outside the accepted range, and 23x shows that digits
    // followed by something else are not read as 23.
    const std::pair<std::string, std::string> cases[] = {
        {"socket://host", "'host' has no :PORT"},
        {"socket://host:0", "'0' is not a TCP port"},
        {"socket://host:65536", "'65536' is not a TCP port"},
        {"socket://host:23x", "'23x' is not a TCP port"},
        {"socket://:23", "'' is not a host name"},
        {"socket://ho st:23", "'ho st' is not a host name"},
        {"rfc2217://[::1:23", "'[::1:23' is not [IPV6-ADDRESS]:PORT"},
        {"rfc2217://[1.2.3.4]:23", "'1.2.3.4' is not an IPv6 address"},
        {"socket://host:23?telnet", "takes no options"},
        {"listen://127.0.0.1:23?echo", "'echo' is neither telnet nor allow=CIDR"},
        {"listen://127.0.0.1:23?allow=10.0.0.0/33", "'10.0.0.0/33' is not an address range"},
        {"telnet://host:23", "is not socket://HOST:PORT"},
    };
    for (const auto& [text, reason] : cases) {
        // Fresh for each name, so a message left by the previous one cannot satisfy the search.
        std::string error;
        EXPECT_FALSE(ParseNetworkLineName(text, &error)) << text;
        EXPECT_NE(error.find(reason), std::string::npos) << text << " -> " << error;
    }
    // A device path and a bare number are not network names, although a bare number is a valid
    // listen address below.
    EXPECT_FALSE(IsNetworkLineName("/dev/ttyUSB0"));
    EXPECT_FALSE(IsNetworkLineName("3"));
}

TEST(NetworkLineName, ListenAddressWithoutAHostIsLoopbackOnly) {
    std::string reason;
    const auto portOnly = ParseListenAddress("6502", &reason);
    ASSERT_TRUE(portOnly) << reason;
    EXPECT_EQ(portOnly->Text(), "listen://127.0.0.1:6502");
    const auto any = ParseListenAddress("[::]:6502", &reason);
    ASSERT_TRUE(any) << reason;
    EXPECT_EQ(any->host, "::");
    for (const char* bad : {"", "65536", "host", "127.0.0.1:6502?telnet", "1.2.3.4:"}) {
        EXPECT_FALSE(ParseListenAddress(bad, &reason)) << bad;
    }
}

TEST(AddressRange, ContainsWhatItsPrefixCovers) {
    struct Case {
        const char* range;
        const char* address;
        bool inside;
    };
    const Case cases[] = {
        {"192.168.1.0/24", "192.168.1.77", true},
        {"192.168.1.0/24", "192.168.2.1", false},
        {"10.0.0.0/9", "10.127.255.255", true},
        {"10.0.0.0/9", "10.128.0.0", false},
        {"127.0.0.2", "127.0.0.2", true},
        {"127.0.0.2", "127.0.0.1", false},
        {"0.0.0.0/0", "203.0.113.9", true},
        {"127.0.0.0/8", "::ffff:127.0.0.1", true},
        {"::1/128", "::1", true},
        {"::1/128", "127.0.0.1", false},
        {"fe80::/10", "febf::1", true},
        {"fe80::/10", "fec0::1", false},
        // A range written as an IPv4 address carried in IPv6 is that IPv4 range.
        {"::ffff:127.0.0.1", "127.0.0.1", true},
        {"::ffff:127.0.0.1", "::ffff:127.0.0.1", true},
        {"::ffff:127.0.0.1", "127.0.0.2", false},
        {"::ffff:10.0.0.0/104", "10.200.1.1", true},
        {"::ffff:10.0.0.0/104", "11.0.0.1", false},
        {"::ffff:0.0.0.0/96", "203.0.113.9", true},
        {"::ffff:0.0.0.0/96", "2001:db8::1", false},
        {"0.0.0.0/0", "2001:db8::1", false},
        {"::/0", "2001:db8::1", true},
    };
    for (const Case& c : cases) {
        const auto range = AddressRange::Parse(c.range);
        const auto address = IpAddress::Parse(c.address);
        // A mistyped row stops here instead of dereferencing an empty result.
        ASSERT_TRUE(range && address) << c.range << " " << c.address;
        EXPECT_EQ(range->Contains(*address), c.inside) << c.range << " " << c.address;
    }
    // A prefix is digits alone: a sign, a space or anything else is refused, never read as /0.
    for (const char* bad :
         {"", "10.0.0.0/", "10.0.0.0/-1", "10.0.0.0/-0", "10.0.0.0/+8", "10.0.0.0/ 8",
          "10.0.0.0/8 ", "10.0.0.0/0x8", "10.0.0.0/8.0", "::/129", "::/-0", "10.0.0/8", "host/8"}) {
        EXPECT_FALSE(AddressRange::Parse(bad)) << bad;
    }
}

TEST(IpAddress, ReadsAndWritesEveryFormBackTheSameWay) {
    // The written form is lower case, drops leading zeros and shortens the longest run of zero
    // groups: in 1:0:0:2:0:0:0:3 the three zeros become ::, and the two stay. A mapped IPv4
    // address comes back in hex, 10.0 as a00 and 0.1 as 1.
    const std::pair<const char*, const char*> cases[] = {
        {"192.168.1.77", "192.168.1.77"},
        {"::1", "::1"},
        {"::", "::"},
        {"fe80::0:0:1", "fe80::1"},
        {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
        {"::ffff:10.0.0.1", "::ffff:a00:1"},
        {"2001:DB8::", "2001:db8::"},
        {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
    };
    for (const auto& [text, written] : cases) {
        const auto address = IpAddress::Parse(text);
        ASSERT_TRUE(address) << text;
        EXPECT_EQ(address->Text(), written) << text;
    }
    // Covers too few and too many parts, a second ::, a group of five digits and a byte above 255.
    for (const char* bad : {"1.2.3", "1.2.3.256", "1.2.3.4.5", "1::2::3", ":1", "1:2:3:4:5:6:7",
                            "12345::", "::g", "1:2:3:4:5:6:7:8:9", "1.2.3.-4"}) {
        EXPECT_FALSE(IpAddress::Parse(bad)) << bad;
    }
}

TEST(IpAddress, LoopbackIsTheWholeOf127AndOnlyColonColonOne) {
    EXPECT_TRUE(IpAddress::Parse("127.3.2.1")->IsLoopback());
    EXPECT_TRUE(IpAddress::Parse("::1")->IsLoopback());
    // A mapped address is judged by the IPv4 address it carries.
    EXPECT_TRUE(IpAddress::Parse("::ffff:127.0.0.1")->IsLoopback());
    EXPECT_FALSE(IpAddress::Parse("0.0.0.0")->IsLoopback());
    EXPECT_FALSE(IpAddress::Parse("::")->IsLoopback());
    // The first address past the 127 block.
    EXPECT_FALSE(IpAddress::Parse("128.0.0.1")->IsLoopback());
}

}  // namespace
