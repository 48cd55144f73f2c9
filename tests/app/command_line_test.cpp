// The command line: every argument after the program's name, a leading '-' or '/' removed, read
// as a number; below 10 it is the port, otherwise the speed; the later argument wins.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/port_command_line_info.h"
#include "tests/support/test_name.h"

namespace {

// One command line without the program's name, and the texts the port and speed must hold after it
// is parsed.
struct CommandLineCase {
    std::vector<const char*> args;
    const char* port;
    const char* speed;
};

class CommandLineTest : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, SetsPortAndSpeedTexts) {
    const CommandLineCase& c = GetParam();
    std::vector<const char*> argv{"orvendel"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());

    CPortCommandLineInfo info;
    ParseCommandLine(static_cast<int>(argv.size()), argv.data(), info);

    EXPECT_EQ(info.m_strPort, c.port);
    EXPECT_EQ(info.m_strSpeed, c.speed);
}

// No arguments leave the defaults, 1 and 19200. The boundary is tested on both sides: 9 is a port,
// 10 a speed. "COM2" has no leading digits, so it reads as 0 and lands in the port; "--5" loses
// one dash and reads as -5, also below 10. The texts are written from the number, so "03" gives
// "3".
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineTest,
    testing::Values(
        CommandLineCase{{}, "1", "19200"}, CommandLineCase{{"2", "9600"}, "2", "9600"},
        CommandLineCase{{"9600", "2"}, "2", "9600"}, CommandLineCase{{"/3", "-4800"}, "3", "4800"},
        CommandLineCase{{"9"}, "9", "19200"}, CommandLineCase{{"10"}, "1", "10"},
        CommandLineCase{{"03"}, "3", "19200"}, CommandLineCase{{"7x"}, "7", "19200"},
        CommandLineCase{{"COM2"}, "0", "19200"}, CommandLineCase{{"3", "4"}, "4", "19200"},
        CommandLineCase{{"1200", "2400"}, "1", "2400"}, CommandLineCase{{"--5"}, "-5", "19200"},
        CommandLineCase{{"-"}, "0", "19200"}, CommandLineCase{{"  38400"}, "1", "38400"},
        CommandLineCase{{"99999999999"}, "1", "2147483647"}),
    NameFromArguments<&CommandLineCase::args>());

// Every argument reaches ParseParam with its flag mark removed and the last one marked.
class RecordingInfo : public CCommandLineInfo {
public:
    // Only records, so the port and speed rules play no part here; the std::string makes the
    // comparison go by content, not by pointer.
    void ParseParam(const char* pszParam, bool bFlag, bool bLast) override {
        calls.push_back({pszParam, bFlag, bLast});
    }
    struct Call {
        std::string param;
        bool bFlag;
        bool bLast;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
};

TEST(ParseCommandLineTest, RemovesOneFlagMarkAndMarksTheLastArgument) {
    const char* argv[] = {"orvendel", "/3", "--5", "x", "-"};
    RecordingInfo info;
    ParseCommandLine(5, argv, info);

    // Five entries give four calls, as the program's name is not passed on. A bare "-" arrives as
    // an empty flag.
    const std::vector<RecordingInfo::Call> expected{
        {"3", true, false}, {"-5", true, false}, {"x", false, false}, {"", true, true}};
    EXPECT_EQ(info.calls, expected);
}

}  // namespace
