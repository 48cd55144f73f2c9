// The folder option is taken out of the command line before its numbers are read; the numbers
// around it read as they always did.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/folder_option.h"
#include "app/port_command_line_info.h"
#include "tests/support/test_name.h"

namespace {

// The arguments, then the folder taken out of them and the numbers read from the rest.
struct FolderOptionCase {
    std::vector<const char*> args;
    const char* folder;
    const char* port;
    const char* speed;
};

class FolderOptionTest : public testing::TestWithParam<FolderOptionCase> {};

TEST_P(FolderOptionTest, TakesTheFolderAndLeavesTheNumbers) {
    const FolderOptionCase& c = GetParam();
    std::vector<const char*> argv{"orvendel"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());

    CPortCommandLineInfo info;
    // The folder goes first, so that ParseCommandLine never sees its words; the rest keeps the
    // program's name in front, which the parser skips.
    const std::vector<const char*> rest =
        TakeFolderOption(static_cast<int>(argv.size()), argv.data(), &info.m_strFolder);
    ParseCommandLine(static_cast<int>(rest.size()), rest.data(), info);

    ASSERT_FALSE(rest.empty());
    EXPECT_STREQ(rest[0], "orvendel");
    EXPECT_EQ(info.m_strFolder, c.folder);
    EXPECT_EQ(info.m_strPort, c.port);
    EXPECT_EQ(info.m_strSpeed, c.speed);
}

// The word after --dir is taken as it stands, so "/3" and "--5" become folders and not ports. The
// later --dir wins. A last --dir without a value is still removed: read as a number it would give
// 0 and replace port 3. "--directory" is not the option, so it does read as 0 and sets the port.
INSTANTIATE_TEST_SUITE_P(
    Table, FolderOptionTest,
    testing::Values(FolderOptionCase{{}, "", "1", "19200"},
                    FolderOptionCase{
                        {"--dir", "/srv/disks", "2", "115200"}, "/srv/disks", "2", "115200"},
                    FolderOptionCase{{"115200", "--dir", "/3", "2"}, "/3", "2", "115200"},
                    FolderOptionCase{{"--dir=/a b/c", "-4800"}, "/a b/c", "1", "4800"},
                    FolderOptionCase{{"--dir", "first", "--dir=second"}, "second", "1", "19200"},
                    FolderOptionCase{{"--dir", "--5"}, "--5", "1", "19200"},
                    FolderOptionCase{{"3", "--dir"}, "", "3", "19200"},
                    // Not the option: read as numbers, as before.
                    FolderOptionCase{{"-dir", "/7"}, "", "7", "19200"},
                    FolderOptionCase{{"--5", "/3"}, "", "3", "19200"},
                    FolderOptionCase{{"--directory", "9600"}, "", "0", "9600"}),
    NameFromArguments<&FolderOptionCase::args>());

}  // namespace
