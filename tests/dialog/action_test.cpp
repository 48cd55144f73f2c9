// The user's actions that need no line: the port and speed rules while disconnected, a connect
// that fails, Reset, Enter and closing, the served folder, and what the settings mean.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/notifications.h"
#include "tests/dialog/dialog_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string kNoSuchPort = "No such COM port on this system.";

TEST_F(DialogLogicTest, ChangesWhileDisconnectedOnlyUpdateTheFields) {
    Start();
    logic->OnSelChangeSpeed("57600");
    logic->OnSelChangePort("3");
    EXPECT_EQ(view.speed, "57600");
    EXPECT_EQ(view.port, "3");
    EXPECT_FALSE(view.connected);
    EXPECT_EQ(view.waitCursorsShown, 0);  // no port was opened
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(settings.saves, 0);
}

// Leaving the port box takes what was typed, once the box has been edited, and only then.
TEST_F(DialogLogicTest, LeavingThePortBoxTakesTheTypedTextOnlyAfterAnEdit) {
    Start();
    logic->OnKillFocusPort("5");
    EXPECT_EQ(logic->m_strPort, "1");
    logic->OnEditChangePort();
    logic->OnKillFocusPort("5");
    EXPECT_EQ(logic->m_strPort, "5");
    EXPECT_EQ(view.port, "5");
    EXPECT_EQ(view.waitCursorsShown, 0);
}

// Port 0 names no device on any system.
TEST_F(DialogLogicTest, AFailingConnectSaysWhyAndStaysDisconnected) {
    Start("0");
    logic->OnConnect();
    EXPECT_EQ(view.messages, std::vector<std::string>{kNoSuchPort});
    EXPECT_FALSE(view.connected);
    EXPECT_EQ(view.buttonText, "&Connect");
    EXPECT_FALSE(logic->m_bAcceptCommands);
    EXPECT_EQ(view.waitCursorsShown, 1);
    EXPECT_EQ(view.waitCursors, 0);
    EXPECT_EQ(settings.saves, 0);
}

TEST_F(DialogLogicTest, ResetShowsReadyAndEmptiesTheBars) {
    Start();
    logic->OnNotification(WM_ENGINE_PROGRESS, 300);
    logic->OnNotification(WM_ENGINE_BAD_HEADER, 0);
    logic->OnCancel();
    EXPECT_EQ(view.status, "Ready.");
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(view.bars[k], 0) << "bar " << k;
    }
    EXPECT_FALSE(view.destroyed);
}

TEST_F(DialogLogicTest, EnterDoesNothingAndTheCloseBoxDestroysTheWindow) {
    Start();
    logic->OnOK();
    EXPECT_FALSE(view.destroyed);
    logic->OnClose();
    EXPECT_TRUE(logic->m_bClosing);
    EXPECT_TRUE(view.destroyed);
}

struct StartupCase {
    const char* name;
    RememberedSettings remembered;
    RememberedSettings named;
    RememberedSettings start;
};

void PrintTo(const StartupCase& c, std::ostream* os) {
    *os << c.name;
}

class StartupTable : public testing::TestWithParam<StartupCase> {};

// Each setting: the command line's, else the remembered one, else the built-in default.
TEST_P(StartupTable, CommandLineOverRememberedOverDefaults) {
    const StartupCase& c = GetParam();
    const RememberedSettings start = StartupSettings(c.remembered, c.named);
    EXPECT_EQ(start.strPort, c.start.strPort);
    EXPECT_EQ(start.strSpeed, c.start.strSpeed);
    EXPECT_EQ(start.strFolder, c.start.strFolder);
}

INSTANTIATE_TEST_SUITE_P(
    EachSource, StartupTable,
    testing::Values(
        StartupCase{"NothingAnywhere", {}, {}, {"1", "19200", ""}},
        StartupCase{"RememberedOnly", {"2", "115200", "/srv/a"}, {}, {"2", "115200", "/srv/a"}},
        StartupCase{
            "AllNamed", {"2", "115200", "/srv/a"}, {"3", "9600", "/b"}, {"3", "9600", "/b"}},
        StartupCase{
            "SpeedNamed", {"2", "115200", "/srv/a"}, {"", "57600", ""}, {"2", "57600", "/srv/a"}},
        StartupCase{"PortNamedNothingRemembered", {}, {"4", "", ""}, {"4", "19200", ""}},
        StartupCase{"FolderNamed", {"2", "", "/srv/a"}, {"", "", "/c"}, {"2", "19200", "/c"}}),
    [](const testing::TestParamInfo<StartupCase>& info) { return info.param.name; });

// The folder --------------------------------------------------------------------------------

TEST_F(DialogLogicTest, StartsServingTheFolderGiven) {
    const TestFolder folder;
    Start("1", "19200", Utf8(folder.Path() / ""));  // a closing separator is dropped
    EXPECT_EQ(logic->m_strFolder, folder.Utf8());
    EXPECT_EQ(view.statusTip, "Ready.\nServing " + folder.Utf8());
    EXPECT_TRUE(view.messages.empty());
}

// A folder that cannot be served leaves the current directory served, and says so.
TEST_F(DialogLogicTest, AStartFolderThatCannotBeServedIsRefused) {
    const TestFolder folder;
    const std::string missing = Utf8(folder.Path() / "missing");
    Start("1", "19200", missing);
    const std::string current = Utf8(fs::current_path());  // served when the start names none
    EXPECT_EQ(logic->m_strFolder, current);
    EXPECT_EQ(view.messages, std::vector<std::string>{missing +
                                                      " is not a folder that can be served. "
                                                      "Serving " +
                                                      current + " instead."});
}

struct FolderCase {
    const char* name;
    const char* chosen;    // under the test folder; null: the dialog is cancelled
    const char* servedAs;  // under the test folder; null: refused, the folder before stays
};

void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

class ServeFolderTable : public DialogLogicTest, public testing::WithParamInterface<FolderCase> {};

// Disconnected, nothing is remembered whatever is chosen.
TEST_P(ServeFolderTable, ServesWhatCanBeServedAndRefusesTheRest) {
    const FolderCase& c = GetParam();
    const TestFolder folder("dialog");
    fs::create_directory(folder.Path() / "images");
    fs::create_directory(folder.Path() / PathOf("Disks \u00e9t\u00e9"));
    folder.AddFile("file.dsk", 10);
    Start();
    const std::string before = logic->m_strFolder;
    std::string asked;
    const std::string chosen = c.chosen == nullptr ? "" : Utf8(folder.Path() / PathOf(c.chosen));
    view.chooseFolder = [&](const std::string& start) {
        asked = start;
        return chosen;
    };

    logic->OnServeFolder();

    EXPECT_EQ(asked, before);  // the dialog opens at the folder served
    const std::string expected =
        c.servedAs == nullptr
            ? before
            : Utf8((fs::absolute(folder.Path()) / PathOf(c.servedAs)).lexically_normal());
    EXPECT_EQ(logic->m_strFolder, expected);
    EXPECT_EQ(view.statusTip, "Ready.\nServing " + expected);
    if (c.servedAs != nullptr || c.chosen == nullptr) {
        EXPECT_TRUE(view.messages.empty());
    } else {
        EXPECT_EQ(view.messages, std::vector<std::string>{chosen +
                                                          " is not a folder that can be served. "
                                                          "Serving " +
                                                          before + " instead."});
    }
    EXPECT_EQ(settings.saves, 0);
}

INSTANTIATE_TEST_SUITE_P(
    EachChoice, ServeFolderTable,
    testing::Values(FolderCase{"AFolder", "images", "images"},
                    FolderCase{"ANameBeyondAscii", "Disks \u00e9t\u00e9", "Disks \u00e9t\u00e9"},
                    FolderCase{"WithDotSteps", "images/../images/.", "images"},
                    FolderCase{"Missing", "missing", nullptr},
                    FolderCase{"AFileNotAFolder", "file.dsk", nullptr},
                    FolderCase{"Cancelled", nullptr, nullptr}),
    [](const testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

}  // namespace
