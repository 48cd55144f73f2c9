// The window on a network line named in its port box, with callers and serial servers on the
// loopback interface: callers, refusals and every hang-up reach the status line in the server's
// words, and the tooltip names the line (its URL, or the listening address and the live caller).
// The "Network line…" dialog: its fields built into the port box's line name and split back, its
// refusals, and the line it gives opened and remembered.

#include <gtest/gtest.h>

#include <string>

#include "dialog/network_line_choice.h"
#include "net/telnet_codec.h"
#include "tests/dialog/dialog_fixture.h"
#include "tests/support/loopback_tcp.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(DialogLogicTest, ListeningLineSaysWhoCallsWhoIsRefusedAndEveryHangUp) {
    const std::uint16_t tcp = loopback::FreePort();
    const std::string address = "127.0.0.1:" + std::to_string(tcp);
    Start("listen://" + address);
    logic->OnConnect();
    ASSERT_TRUE(view.connected) << (view.messages.empty() ? "" : view.messages.back());
    EXPECT_TRUE(Contains(view.statusTip, "\nListening on " + address)) << view.statusTip;

    for (int call = 1; call <= 3; ++call) {
        loopback::Socket caller = loopback::Connect(tcp);
        ASSERT_TRUE(view.DeliverUntil(*logic, [&] { return view.status == "Call from 127.0.0.1"; }))
            << "call " << call << ": " << view.status;
        EXPECT_TRUE(Contains(view.statusTip, "Listening on " + address + ", call from 127.0.0.1"))
            << view.statusTip;
        loopback::Socket second = loopback::Connect(tcp, "127.0.0.2");
        ASSERT_TRUE(view.DeliverUntil(*logic, [&] {
            return view.status == "Refused a call from 127.0.0.2: a call is already live.";
        })) << view.status;
        caller.Close();
        ASSERT_TRUE(view.DeliverUntil(*logic, [&] { return view.status == "127.0.0.1 hung up."; }))
            << "call " << call << ": " << view.status;
        EXPECT_FALSE(Contains(view.statusTip, "call from")) << view.statusTip;
    }
    EXPECT_TRUE(view.connected);
}

// A caller hung up on for not reading its telnet answers is named, and no longer in the tip.
TEST_F(DialogLogicTest, CallerHungUpOnForUnreadAnswersLeavesTheTip) {
    const std::uint16_t tcp = loopback::FreePort();
    Start("listen://127.0.0.1:" + std::to_string(tcp) + "?telnet");
    logic->OnConnect();
    ASSERT_TRUE(view.connected);
    loopback::Socket caller = loopback::Connect(tcp);
    ASSERT_TRUE(view.DeliverUntil(*logic, [&] { return Contains(view.statusTip, "call from"); }))
        << view.statusTip;
    constexpr std::uint8_t kEcho = 1;
    const loopback::Flood flood(caller.Get(),
                                loopback::Repeated({telnet::kIac, telnet::kDo, kEcho}, 16384));
    ASSERT_TRUE(view.DeliverUntil(*logic, [&] {
        return view.status == "127.0.0.1 negotiates telnet without reading the answers: hung up.";
    })) << view.status;
    EXPECT_FALSE(Contains(view.statusTip, "call from")) << view.statusTip;
}

TEST_F(DialogLogicTest, LineToASerialServerIsNamedInTheTipAndItsEndSaidAsTheServerSaysIt) {
    std::uint16_t tcp = 0;
    loopback::Socket listener = loopback::Listen(&tcp);
    const std::string url = "socket://127.0.0.1:" + std::to_string(tcp);
    Start(url);
    logic->OnConnect();
    ASSERT_TRUE(view.connected);
    EXPECT_TRUE(Contains(view.statusTip, "\nLine: " + url)) << view.statusTip;
    loopback::Socket server = loopback::Accept(listener.Get());
    server.Close();
    EXPECT_TRUE(view.DeliverUntil(*logic, [&] {
        return view.status == "The network connection closed.";
    })) << view.status;
    logic->OnConnect();
    EXPECT_FALSE(Contains(view.statusTip, "Line: ")) << view.statusTip;
}

NetworkLineChoice Listening(const std::string& address, bool bTelnet = false,
                            const std::string& allow = "") {
    NetworkLineChoice choice;
    choice.bListen = true;
    choice.address = address;
    choice.bTelnet = bTelnet;
    choice.allow = allow;
    return choice;
}

NetworkLineChoice Connecting(const std::string& url) {
    NetworkLineChoice choice;
    choice.url = url;
    return choice;
}

struct ChoiceCase {
    const char* name;
    NetworkLineChoice choice;
    std::string line;   // "" when refused
    std::string error;  // a part of the refusal
};

class NetworkLineChoiceTable : public testing::TestWithParam<ChoiceCase> {};

// What fits becomes the line name, which splits back into the same fields; what does not is
// refused naming the value.
TEST_P(NetworkLineChoiceTable, BuildsTheLineNameOrSaysWhatDoesNotFit) {
    const ChoiceCase& c = GetParam();
    std::string error;
    EXPECT_EQ(BuildLineName(c.choice, &error), c.line);
    if (c.line.empty()) {
        EXPECT_TRUE(Contains(error, c.error)) << error;
        return;
    }
    EXPECT_EQ(error, "");
    const NetworkLineChoice split = SplitLineName(c.line);
    EXPECT_EQ(split.bListen, c.choice.bListen);
    EXPECT_EQ(split.bTelnet, c.choice.bTelnet);
    EXPECT_EQ(BuildLineName(split, &error), c.line) << "split into " << split.address;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkLineChoiceTable,
    testing::Values(
        ChoiceCase{"Rfc2217", Connecting("rfc2217://serial-server.local:7000"),
                   "rfc2217://serial-server.local:7000", ""},
        ChoiceCase{"SocketIpv6", Connecting("socket://[::1]:4001"), "socket://[::1]:4001", ""},
        ChoiceCase{"ListenLoopback", Listening("6502"), "listen://127.0.0.1:6502", ""},
        ChoiceCase{"ListenTelnetAllowed",
                   Listening("0.0.0.0:6502", true, "192.168.1.0/24, 10.0.0.0/8"),
                   "listen://0.0.0.0:6502?telnet&allow=192.168.1.0/24&allow=10.0.0.0/8", ""},
        ChoiceCase{"NoScheme", Connecting("host:7000"), "",
                   "'host:7000' is neither a socket:// nor an rfc2217:// URL"},
        ChoiceCase{"ListenUrl", Connecting("listen://127.0.0.1:6502"), "",
                   "is neither a socket:// nor an rfc2217:// URL"},
        ChoiceCase{"NoPort", Connecting("socket://host"), "", "'host' has no :PORT"},
        ChoiceCase{"NoAddress", Listening(""), "", "Give the port to listen on"},
        ChoiceCase{"BadAddress", Listening("host:port"), "", "'port' is not a TCP port number"},
        ChoiceCase{"BadRange", Listening("6502", false, "10.0.0.0/33"), "",
                   "'10.0.0.0/33' is not an address range"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetworkLineChoiceTable, ASerialPortSplitsIntoEmptyFields) {
    const NetworkLineChoice split = SplitLineName("/dev/ttyUSB0");
    EXPECT_FALSE(split.bListen);
    EXPECT_EQ(split.url + split.address + split.allow, "");
}

// A choice that does not fit is said and the dialog shown again with the user's fields; the one
// that fits takes the port box's place; Cancel leaves the port as it was.
TEST_F(DialogLogicTest, NetworkLineDialogAsksAgainUntilTheLineFitsAndPutsItInThePortBox) {
    Start("2");
    view.networkLineAnswers = {Listening("6502", true, "10.0.0.0/33"),
                               Listening("6502", true, "10.0.0.0/8")};
    logic->OnNetworkLine();
    ASSERT_EQ(view.networkLineShown.size(), 2u);
    EXPECT_EQ(view.networkLineTitle, "Network line");
    EXPECT_FALSE(view.networkLineShown[0].bListen) << "a serial port shows empty fields";
    EXPECT_EQ(view.networkLineShown[1].allow, "10.0.0.0/33") << "the user's fields come back";
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_TRUE(Contains(view.messages[0], "'10.0.0.0/33' is not an address range"));
    EXPECT_EQ(view.port, "listen://127.0.0.1:6502?telnet&allow=10.0.0.0/8");

    view.networkLineAnswers = {std::nullopt};
    logic->OnNetworkLine();
    EXPECT_EQ(view.networkLineShown.back().address, "127.0.0.1:6502");
    EXPECT_TRUE(view.networkLineShown.back().bTelnet);
    EXPECT_EQ(view.port, "listen://127.0.0.1:6502?telnet&allow=10.0.0.0/8");
}

// Connected, a new line from the dialog is opened at once and remembered as a typed port is.
TEST_F(DialogLogicTest, NetworkLineChosenWhileConnectedOpensAndIsRemembered) {
    const std::uint16_t first = loopback::FreePort();
    Start("listen://127.0.0.1:" + std::to_string(first));
    logic->OnConnect();
    ASSERT_TRUE(view.connected);
    const std::uint16_t second = loopback::FreePort();
    view.networkLineAnswers = {Listening(std::to_string(second))};
    logic->OnNetworkLine();
    const std::string line = "listen://127.0.0.1:" + std::to_string(second);
    EXPECT_TRUE(view.connected);
    EXPECT_EQ(view.port, line);
    EXPECT_EQ(settings.remembered.strPort, line);
    loopback::Socket caller = loopback::Connect(second);
    EXPECT_TRUE(view.DeliverUntil(*logic, [&] { return view.status == "Call from 127.0.0.1"; }))
        << view.status;
}

}  // namespace
