// The server's options as parsed: defaults, every supported rate, ports by number and path, and
// a later value winning. The refused arguments are tested on the real program (process test).

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "base/version.h"
#include "serial/serial_port.h"
#include "serve/serve_options.h"

namespace {

// Runs the parser on a command line given as words and returns its verdict. The two texts it
// writes are kept apart, so a test can tell output from error text, and each is copied out only
// when the caller passes a pointer for it. The vector is taken by value because the program name
// is put in front of it; the caller's table stays as it was.
ParseOutcome Parse(std::vector<const char*> args, ServeOptions* options, std::string* out = nullptr,
                   std::string* err = nullptr) {
    // The first element of an argument vector is the program's name. Without it the first real
    // argument of a case would stand in that place.
    args.insert(args.begin(), "orvendel-serve");
    std::ostringstream outStream;
    std::ostringstream errStream;
    const ParseOutcome outcome = ParseServeOptions(static_cast<int>(args.size()), args.data(),
                                                   options, outStream, errStream);
    if (out != nullptr) {
        *out = outStream.str();
    }
    if (err != nullptr) {
        *err = errStream.str();
    }
    return outcome;
}

// One command line and the whole result expected from it. Every row states all five options, so a
// row about one of them also checks that the others kept their defaults. The name becomes the last
// part of the test's name, where gtest wants letters and digits and no duplicates.
struct OptionsCase {
    const char* name;
    std::vector<const char*> args;
    const char* port;
    std::int32_t speed;
    const char* dir;
    bool listPorts;
    bool wait;
};

class ServeOptionsTest : public testing::TestWithParam<OptionsCase> {};

TEST_P(ServeOptionsTest, ReadsTheOptions) {
    const OptionsCase& c = GetParam();
    ServeOptions options;
    std::string err;
    // A refused command line ends the case here with the parser's reason, since the fields below
    // would say nothing.
    ASSERT_EQ(Parse(c.args, &options, nullptr, &err), ParseOutcome::kServe) << err;
    EXPECT_EQ(options.port, c.port);
    EXPECT_EQ(options.speed, c.speed);
    EXPECT_EQ(options.dir, c.dir);
    EXPECT_EQ(options.listPorts, c.listPorts);
    EXPECT_EQ(options.wait, c.wait);
}

// Options may come in any order and the last value wins: in LaterWins 9600 gives way to 256000. In
// the WindowsForm rows bare numbers do the work of --speed and --port, so 9600 2 gives rate 9600
// and port 2, and a bare 4 replaces an earlier --port 3. A --listen without a host gets 127.0.0.1.
// In ListenTelnetAllowed the address gains ?telnet and then one allow= for each --allow, in the
// order given.
INSTANTIATE_TEST_SUITE_P(
    Table, ServeOptionsTest,
    testing::Values(
        OptionsCase{"Defaults", {}, "1", 19200, ".", false, false},
        OptionsCase{"PortNine", {"--port", "9"}, "9", 19200, ".", false, false},
        OptionsCase{"DevicePath",
                    {"--port", "/dev/serial/by-id/usb-x"},
                    "/dev/serial/by-id/usb-x",
                    19200,
                    ".",
                    false,
                    false},
        OptionsCase{"RelativePath", {"--port=./line"}, "./line", 19200, ".", false, false},
        OptionsCase{"OddRate", {"--speed", "14400"}, "1", 14400, ".", false, false},
        OptionsCase{"LaterWins",
                    {"--speed", "9600", "--port", "2", "--speed", "256000"},
                    "2",
                    256000,
                    ".",
                    false,
                    false},
        OptionsCase{"Folder", {"--dir", "/tmp"}, "1", 19200, "/tmp", false, false},
        OptionsCase{"WindowsForm", {"9600", "2"}, "2", 9600, ".", false, false},
        OptionsCase{
            "WindowsFormLaterWins", {"--port", "3", "115200", "4"}, "4", 115200, ".", false, false},
        OptionsCase{"Flags", {"--wait", "--list-ports"}, "1", 19200, ".", true, true},
        OptionsCase{"SerialServerRaw",
                    {"--port", "socket://127.0.0.1:2000"},
                    "socket://127.0.0.1:2000",
                    19200,
                    ".",
                    false,
                    false},
        OptionsCase{"SerialServerRfc2217",
                    {"--port", "rfc2217://[::1]:7000", "115200"},
                    "rfc2217://[::1]:7000",
                    115200,
                    ".",
                    false,
                    false},
        OptionsCase{"ListenLoopbackByDefault",
                    {"--listen", "6502"},
                    "listen://127.0.0.1:6502",
                    19200,
                    ".",
                    false,
                    false},
        OptionsCase{"ListenTelnetAllowed",
                    {"--listen", "0.0.0.0:6502", "--allow", "192.168.1.0/24", "--telnet", "--allow",
                     "::1", "9600"},
                    "listen://0.0.0.0:6502?telnet&allow=192.168.1.0/24&allow=::1",
                    9600,
                    ".",
                    false,
                    false}),
    [](const testing::TestParamInfo<OptionsCase>& info) { return info.param.name; });

// Walks the rate table itself, so a rate added there is tested without a change here. The speed
// must equal the row's number, not a near one.
TEST(ServeOptions, EveryRateOfTheTableIsTakenExactly) {
    for (const RateEntry& row : g_rateTable) {
        const std::string rate = std::to_string(row.nRate);
        ServeOptions options;
        ASSERT_EQ(Parse({"--speed", rate.c_str()}, &options), ParseOutcome::kServe) << rate;
        EXPECT_EQ(options.speed, row.nRate);
    }
}

TEST(ServeOptions, HelpAndVersionArePrintedWithoutServing) {
    const struct {
        const char* option;
        // The version text ends with a newline, so the printed number must stop where the constant
        // does.
        std::string shows;
    } cases[] = {{"--help", "Usage: orvendel-serve [OPTIONS]"},
                 {"--version", std::string("orvendel-serve ") + kOrvendelVersion + "\n"}};
    for (const auto& c : cases) {
        ServeOptions options;
        std::string out;
        EXPECT_EQ(Parse({c.option}, &options, &out), ParseOutcome::kDone) << c.option;
        EXPECT_NE(out.find(c.shows), std::string::npos) << out;
    }
}

// The help reads on an 80-column terminal without a line wrapped.
TEST(ServeOptions, HelpFitsEightyColumns) {
    ServeOptions options;
    std::string out;
    ASSERT_EQ(Parse({"--help"}, &options, &out), ParseOutcome::kDone);
    // getline drops the newline, so a line of exactly 80 characters passes and one of 81 fails.
    // size() counts bytes, so a character outside ASCII would count as more than one.
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
    }
}

// Each row pairs a command line with words its refusal must contain. 70000 and 99999 lie above
// 65535, the highest TCP port, and a prefix of 40 is longer than the 32 bits of an IPv4 address.
// The rows with -0 and +0 hold the prefix length to plain digits, where a lenient number parser
// would read both as 0. A bare 3 counts as a port, so it clashes with --listen just as --port 2
// does.
TEST(ServeOptions, BadNetworkOptionsAreRefusedNamingTheValue) {
    const std::pair<std::vector<const char*>, std::string> cases[] = {
        {{"--port", "socket://host"}, "'host' has no :PORT"},
        {{"--port", "rfc2217://host:99999"}, "'99999' is not a TCP port number"},
        {{"--port", "telnet://host:23"}, "'telnet://host:23' is not socket://HOST:PORT"},
        {{"--port", "socket://bad host:23"}, "'bad host' is not a host name or address"},
        {{"--listen", "70000"}, "'70000' is not a TCP port number"},
        {{"--listen", "[::1]6502"}, "'[::1]6502' is not [IPV6-ADDRESS]:PORT"},
        {{"--listen", "6502", "--allow", "10.0.0.0/40"}, "'10.0.0.0/40' is not an address range"},
        {{"--listen", "6502", "--allow", "10.0.0.0/-0"}, "'10.0.0.0/-0' is not an address range"},
        {{"--listen", "6502", "--allow", "::/+0"}, "'::/+0' is not an address range"},
        {{"--listen", "6502", "--port", "2"}, "--listen and --port name two lines"},
        {{"--listen", "6502", "3"}, "--listen and --port name two lines"},
        {{"--telnet"}, "--telnet and --allow need --listen"},
        {{"--allow", "10.0.0.0/8"}, "--telnet and --allow need --listen"},
    };
    for (const auto& [args, reason] : cases) {
        ServeOptions options;
        std::string err;
        EXPECT_EQ(Parse(args, &options, nullptr, &err), ParseOutcome::kBadUsage) << reason;
        // The reason has to stand in the first line, ahead of the pointer to the usage. If there
        // is no newline, find returns npos and substr keeps the whole text.
        const std::string firstLine = err.substr(0, err.find('\n'));
        EXPECT_NE(firstLine.find(reason), std::string::npos) << firstLine;
    }
}

}  // namespace
