// The window program's own options: what ends the program before the window opens, with which
// exit code and which text, and what is left for the window.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/window_options.h"
#include "base/version.h"

namespace {

// One start of the program: what it is given, how it must end and what it must print.
struct StartCase {
    // Becomes part of the test's name, so it must be unique in the table and hold no spaces or
    // punctuation.
    const char* name;
    std::vector<const char*> args;
    // Handed to the function as a parameter, so both situations can be tested on a machine with or
    // without a display.
    bool hasDisplay;
    WindowStart outcome;
    int exitCode;
    const char* outHas;  // a text the standard output holds; empty: it stays empty
    const char* errHas;  // the same for the error output
};

// A case shows as its name in test listings.
void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowOptionsTest : public testing::TestWithParam<StartCase> {};

TEST_P(WindowOptionsTest, EndsOrOpensTheWindow) {
    const StartCase& c = GetParam();
    std::vector<const char*> argv{"orvendel"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::ostringstream out;
    std::ostringstream err;

    const WindowStart outcome =
        ReadWindowOptions(static_cast<int>(argv.size()), argv.data(), c.hasDisplay, out, err);

    EXPECT_EQ(outcome, c.outcome);
    // The exit code follows from the outcome alone: 0 for an opened window or finished help, 1
    // without a display, 2 for bad usage.
    EXPECT_EQ(WindowExitCode(outcome), c.exitCode);
    // The pairs hold copies of both texts, which live as long as the loop.
    for (const auto& [text, expected] : {std::pair{out.str(), c.outHas}, {err.str(), c.errHas}}) {
        if (*expected == '\0') {
            EXPECT_EQ(text, "");
        } else {
            EXPECT_NE(text.find(expected), std::string::npos) << text;
        }
    }
    // The first line break must be the last character, which rules out a second line as well as a
    // missing line end.
    if (!err.str().empty()) {
        EXPECT_EQ(err.str().find('\n'), err.str().size() - 1) << "one line: " << err.str();
    }
}

// The Version case keeps only the pointer from c_str(), so the string needs static lifetime; a
// temporary would leave that pointer dangling when the test runs.
const std::string kVersionLine = std::string("orvendel ") + kOrvendelVersion + "\n";

INSTANTIATE_TEST_SUITE_P(
    Table, WindowOptionsTest,
    testing::Values(
        StartCase{"Nothing", {}, true, WindowStart::kOpenWindow, 0, "", ""},
        StartCase{"NumbersAndFolder",
                  {"2", "-9600", "/3", "--dir", "-odd-folder", "--dir=/srv/disks"},
                  true,
                  WindowStart::kOpenWindow,
                  0,
                  "",
                  ""},
        StartCase{"Help", {"--help"}, false, WindowStart::kDone, 0, "Usage: orvendel", ""},
        StartCase{"ShortHelp", {"2", "-h"}, true, WindowStart::kDone, 0, "--dir FOLDER", ""},
        StartCase{"Version", {"--version"}, false, WindowStart::kDone, 0, kVersionLine.c_str(), ""},
        StartCase{"UnknownLongOption",
                  {"--speed", "9600"},
                  true,
                  WindowStart::kBadUsage,
                  2,
                  "",
                  "unknown option '--speed'. Run with --help for usage."},
        StartCase{"UnknownShortOption",
                  {"-x"},
                  false,
                  WindowStart::kBadUsage,
                  2,
                  "",
                  "unknown option '-x'"},
        StartCase{"BareDash", {"-"}, true, WindowStart::kBadUsage, 2, "", "unknown option '-'"},
        StartCase{"NoDisplay", {"2"}, false, WindowStart::kNoDisplay, 1, "", "orvendel-serve"},
        StartCase{"ListeningLine",
                  {"--listen", "0.0.0.0:6502", "--telnet", "--allow", "192.168.1.0/24",
                   "--allow=10.0.0.0/8", "19200"},
                  true,
                  WindowStart::kOpenWindow,
                  0,
                  "",
                  ""},
        StartCase{"SerialServer",
                  {"--port=rfc2217://[::1]:7000"},
                  true,
                  WindowStart::kOpenWindow,
                  0,
                  "",
                  ""},
        StartCase{"MalformedUrl",
                  {"--port", "socket://host"},
                  true,
                  WindowStart::kBadUsage,
                  2,
                  "",
                  "'host' has no :PORT"},
        StartCase{"TelnetWithoutListen",
                  {"--telnet"},
                  true,
                  WindowStart::kBadUsage,
                  2,
                  "",
                  "--telnet and --allow need --listen"},
        StartCase{"ListenAndPort",
                  {"--listen", "6502", "--port", "2"},
                  true,
                  WindowStart::kBadUsage,
                  2,
                  "",
                  "--listen and --port name two lines"},
        StartCase{"BadRange",
                  {"--listen", "6502", "--allow", "10.0.0.0/33"},
                  true,
                  WindowStart::kBadUsage,
                  2,
                  "",
                  "'10.0.0.0/33' is not an address range"},
        StartCase{"BadListenAddress",
                  {"--listen", "host:port"},
                  true,
                  WindowStart::kBadUsage,
                  2,
                  "",
                  "'port' is not a TCP port number"},
        StartCase{"ListenWithoutValue",
                  {"--listen"},
                  true,
                  WindowStart::kBadUsage,
                  2,
                  "",
                  "--listen needs a value"}),
    [](const testing::TestParamInfo<StartCase>& info) { return info.param.name; });

TEST(WindowOptionsTest, HelpFitsEightyColumns) {
    const char* argv[] = {"orvendel", "--help"};
    std::ostringstream out;
    std::ostringstream err;
    // This has to stop the test: with no help printed, the loop below would have no line to check
    // and would pass.
    ASSERT_EQ(ReadWindowOptions(2, argv, true, out, err), WindowStart::kDone);
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
        // size() counts bytes, so a character outside ASCII counts more than once, which can make
        // the limit stricter but not looser.
        EXPECT_LE(line.size(), 80U) << line;
    }
}

}  // namespace
