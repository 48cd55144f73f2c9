// The user's actions and the notifications that need a real line: connect and disconnect, a new
// speed or port while connected, the hand-over of command bytes to the engine, Reset while a job
// runs, the folder refused while busy, the line going away, and closing. The far end is a
// pseudo-terminal.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/dialog/dialog_fixture.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;

const std::string kLineGone =
    "The serial device stopped answering. Check the cable, then Disconnect and Connect.";
const std::string kFolderBusy =
    "The remote machine's request is still running. Choose the folder again once it has ended.";

TEST_F(DialogLineTest, ConnectOpensAtTheRateAndRemembersTheConnection) {
    const TestFolder folder;
    Start("1", "38400", folder.Utf8());
    logic->OnConnect();
    EXPECT_TRUE(view.connected);
    EXPECT_EQ(view.buttonText, "Dis&connect");
    EXPECT_TRUE(logic->m_bAcceptCommands);
    EXPECT_EQ(Line()->Rate(), 38400);
    EXPECT_EQ(view.waitCursorsShown, 1);
    EXPECT_EQ(view.waitCursors, 0);
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(settings.saves, 1);
    EXPECT_EQ(settings.remembered.strPort, "1");
    EXPECT_EQ(settings.remembered.strSpeed, "38400");
    EXPECT_EQ(settings.remembered.strFolder, folder.Utf8());
}

TEST_F(DialogLineTest, DisconnectClosesThePortAndStopsTakingCommands) {
    Start();
    logic->OnConnect();
    logic->OnConnect();
    EXPECT_FALSE(view.connected);
    EXPECT_EQ(view.buttonText, "&Connect");
    EXPECT_FALSE(logic->m_bAcceptCommands);
    EXPECT_FALSE(logic->m_port.m_bRunning);
    Line()->Send("D");
    EXPECT_TRUE(ReceiveWhileDelivering(Line(), std::chrono::milliseconds(300)).empty());
    EXPECT_EQ(settings.saves, 1);  // a disconnect is not a connection to remember
}

TEST_F(DialogLineTest, CommandBytesGoToTheEngineAndStrayOnesClearTheBars) {
    Start();
    logic->OnConnect();
    view.bars[3] = 7;
    Line()->Send("x");
    ASSERT_TRUE(view.DeliverUntil(*logic, [&] { return view.bars[3] == 0; }));
    EXPECT_TRUE(ListingComesBack(Line()));
}

TEST_F(DialogLineTest, ASpeedChangeWhileConnectedReopensAtTheNewRate) {
    Start();
    logic->OnConnect();
    logic->OnSelChangeSpeed("57600");
    EXPECT_TRUE(view.connected);
    EXPECT_EQ(Line()->Rate(), 57600);
    EXPECT_EQ(view.speed, "57600");
    EXPECT_EQ(settings.remembered.strSpeed, "57600");
    EXPECT_EQ(view.waitCursorsShown, 2);
}

TEST_F(DialogLineTest, ChoosingTheEntryInUseDoesNotReconnect) {
    Start();
    logic->OnConnect();
    logic->OnSelChangeSpeed("19200");
    logic->OnSelChangePort("1");
    EXPECT_EQ(view.waitCursorsShown, 1);
    EXPECT_TRUE(view.connected);
}

struct PortChange {
    const char* name;
    bool typed;  // typed into the box and left, else chosen from the list
};

void PrintTo(const PortChange& c, std::ostream* os) {
    *os << c.name;
}

class PortChangeTable : public DialogLineTest, public testing::WithParamInterface<PortChange> {};

TEST_P(PortChangeTable, ReopensOnTheNewPort) {
    LineEnd* second = Line(2);
    ASSERT_NE(second, nullptr);
    Start();
    logic->OnConnect();
    if (GetParam().typed) {
        logic->OnEditChangePort();
        logic->OnKillFocusPort("2");
    } else {
        logic->OnSelChangePort("2");
    }
    EXPECT_TRUE(view.connected);
    EXPECT_EQ(view.port, "2");
    EXPECT_EQ(settings.remembered.strPort, "2");
    EXPECT_TRUE(ListingComesBack(second));
    Line(1)->Send("D");
    EXPECT_TRUE(ReceiveWhileDelivering(Line(1), std::chrono::milliseconds(300)).empty());
}

INSTANTIATE_TEST_SUITE_P(Either, PortChangeTable,
                         testing::Values(PortChange{"ChosenFromTheList", false},
                                         PortChange{"TypedAndLeft", true}),
                         [](const testing::TestParamInfo<PortChange>& info) {
                             return info.param.name;
                         });

// A port that fails on reconnect leaves the window disconnected and says why.
TEST_F(DialogLineTest, AFailingReconnectSaysWhyAndStaysDisconnected) {
    Start();
    logic->OnConnect();
    logic->OnSelChangePort("0");
    EXPECT_FALSE(view.connected);
    EXPECT_EQ(view.messages, std::vector<std::string>{"No such COM port on this system."});
    EXPECT_EQ(settings.remembered.strPort, "1");
}

// Reset ends the job, which sums itself up as aborted; the line stays connected, and what arrived
// before the Reset is forgotten.
TEST_F(DialogLineTest, ResetWhileAJobRunsEndsItAndKeepsTheConnection) {
    Start();
    logic->OnConnect();
    ASSERT_TRUE(StartReceiveThatWaits("NEW.DSK"));
    EXPECT_EQ(view.title, "Orvendel - NEW.DSK");
    Line()->Send("D");  // read by the waiting job, if by anyone
    logic->OnCancel();
    ASSERT_TRUE(view.DeliverUntil(*logic, [&] {
        return logic->m_engine.m_pJob.load() == nullptr &&
               view.status.rfind("NEW.DSK receive ABORTED", 0) == 0;
    }));
    EXPECT_TRUE(view.connected);
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(view.bars[k], 0) << "bar " << k;
    }
    EXPECT_TRUE(ListingComesBack(Line()));
}

TEST_F(DialogLineTest, TheFolderIsRefusedWhileARequestRuns) {
    Start();
    logic->OnConnect();
    const std::string before = logic->m_strFolder;
    ASSERT_TRUE(StartReceiveThatWaits("NEW.DSK"));
    logic->OnServeFolder();  // the fake window fails the test if its dialog opens
    EXPECT_EQ(view.messages, std::vector<std::string>{kFolderBusy});
    EXPECT_EQ(logic->m_strFolder, before);
}

// The remote machine may start a request while the folder dialog is open.
TEST_F(DialogLineTest, TheFolderIsRefusedWhenARequestBeganDuringTheDialog) {
    const TestFolder folder;
    Start();
    logic->OnConnect();
    const std::string before = logic->m_strFolder;
    view.chooseFolder = [&](const std::string&) {
        EXPECT_TRUE(StartReceiveThatWaits("NEW.DSK"));
        return folder.Utf8();
    };
    logic->OnServeFolder();
    EXPECT_EQ(view.messages, std::vector<std::string>{kFolderBusy});
    EXPECT_EQ(logic->m_strFolder, before);
}

TEST_F(DialogLineTest, AFolderChosenWhileConnectedIsServedAndRemembered) {
    const TestFolder folder;
    folder.AddFile("SERVED.DSK", 143360);
    Start();
    logic->OnConnect();
    view.chooseFolder = [&](const std::string&) { return folder.Utf8(); };
    logic->OnServeFolder();
    EXPECT_EQ(settings.saves, 2);
    EXPECT_EQ(settings.remembered.strFolder, folder.Utf8());
    Line()->Send("D");
    std::string listing;
    while (listing.find("SERVED.DSK") == std::string::npos) {
        const std::vector<std::uint8_t> bytes = ReceiveWhileDelivering(Line());
        ASSERT_FALSE(bytes.empty()) << "the listing so far: " << listing;
        listing.append(bytes.begin(), bytes.end());
    }
}

// A job waiting on a line that went away ends as Reset ends it; its summary shows first, the
// line-gone text last, and the window stays connected until Disconnect.
TEST_F(DialogLineTest, ALineThatGoesAwayEndsTheJobAndSaysSo) {
    Start();
    logic->OnConnect();
    ASSERT_TRUE(StartReceiveThatWaits("NEW.DSK"));
    Line()->Hangup();
    ASSERT_TRUE(view.DeliverUntil(*logic, [&] { return view.status == kLineGone; }));
    Deliver();
    ASSERT_GE(view.statuses.size(), 3u);
    EXPECT_EQ(view.statuses.back(), kLineGone);
    const std::string& beforeIt = view.statuses[view.statuses.size() - 2];
    EXPECT_EQ(beforeIt.rfind("NEW.DSK receive ABORTED", 0), 0u) << beforeIt;
    EXPECT_EQ(logic->m_engine.m_pJob.load(), nullptr);
    EXPECT_TRUE(view.connected);
    EXPECT_EQ(view.statusTip, Tip(kLineGone));
}

TEST_F(DialogLineTest, ARequestBehindMoreNoiseThanTheQueueHoldsIsAnswered) {
    Start();
    logic->OnConnect();
    LineEnd* line = Line();
    // The window takes nothing while the noise comes: the queue fills, and the rest of the
    // noise and the request wait in the driver, announced by no further character.
    const std::string noise(CTransferDialogLogic::kQueueSize + 3000, '.');
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        line->Send(noise + "D");
        sent = true;
    });
    const bool bSentUndisturbed = WaitUntil([&] { return sent.load(); }, 10s);
    view.DeliverUntil(*logic, [&] { return sent.load(); });
    sender.join();
    ASSERT_TRUE(bSentUndisturbed) << "the line took less than a queueful and the request";
    EXPECT_FALSE(ReceiveWhileDelivering(line).empty()) << "the request was not answered";
}

TEST_F(DialogLineTest, ALineThatGoesAwayWhileIdleSaysSo) {
    Start();
    logic->OnConnect();
    Line()->Hangup();
    ASSERT_TRUE(view.DeliverUntil(*logic, [&] { return view.status == kLineGone; }));
    EXPECT_TRUE(view.connected);
    EXPECT_TRUE(view.messages.empty());
}

// Closing while connected: the window goes, and the port is free for the next program.
TEST_F(DialogLineTest, ClosingDestroysTheWindowAndFreesThePort) {
    Start();
    logic->OnConnect();
    logic->OnClose();
    EXPECT_TRUE(view.destroyed);
    logic.reset();

    FakeView nextView;
    FakeSettings nextSettings;
    CTransferDialogLogic next(&nextView, &nextSettings);
    next.OnInitDialog("1", "19200", served.Utf8());
    next.OnConnect();
    EXPECT_TRUE(nextView.connected);
    EXPECT_TRUE(nextView.messages.empty());
}

}  // namespace
