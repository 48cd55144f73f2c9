// Progress is drawn at most once a frame of the screen: a burst of progress notifications draws
// the first at once and the latest at the frame asked for; any other notification, and the
// bars' reset, come in order with it.

#include <gtest/gtest.h>

#include <cstdint>

#include "base/notifications.h"
#include "dialog/frame_pacer.h"
#include "tests/dialog/dialog_fixture.h"

namespace {

struct PacerCase {
    double rate;             // frames per second as the screen says
    std::int64_t elapsedUs;  // since the last frame
    int waitMs;              // before the next frame
};

void PrintTo(const PacerCase& c, std::ostream* os) {
    *os << c.rate << " Hz, " << c.elapsedUs << " us after a frame";
}

class PacerTable : public testing::TestWithParam<PacerCase> {};

TEST_P(PacerTable, WaitsForTheRestOfTheFrame) {
    const PacerCase& c = GetParam();
    std::int64_t now = 1'000'000;
    CFramePacer pacer;
    pacer.SetClock([&] { return now; });
    pacer.SetFrameRate(c.rate);
    EXPECT_EQ(pacer.WaitBeforeFrame(), 0) << "the first frame waits for nothing";
    pacer.Drew();
    now += c.elapsedUs;
    EXPECT_EQ(pacer.WaitBeforeFrame(), c.waitMs);
}

INSTANTIATE_TEST_SUITE_P(Rates, PacerTable,
                         testing::Values(PacerCase{50, 0, 20}, PacerCase{50, 5'000, 15},
                                         PacerCase{50, 19'999, 1}, PacerCase{50, 20'000, 0},
                                         PacerCase{144, 1'000, 6},
                                         // A screen that does not say its rate is taken as 60 Hz.
                                         PacerCase{0, 0, 17}, PacerCase{-1, 16'667, 0}));

class ProgressPacing : public DialogLogicTest {
protected:
    void SetUp() override {
        Start();
        logic->m_framePacer.SetClock([this] { return m_nowUs; });
        view.barDraws = 0;
    }
    void Progress(std::uintptr_t p) { logic->OnNotification(WM_ENGINE_PROGRESS, p); }

    std::int64_t m_nowUs = 5'000'000;
};

TEST_F(ProgressPacing, ABurstDrawsTheFirstAtOnceAndTheLatestAtTheFrame) {
    Progress(10);
    EXPECT_EQ(view.bars[1], 10);
    m_nowUs += 4'000;
    Progress(11);
    Progress(12);
    Progress(13);
    EXPECT_EQ(view.bars[1], 10) << "drawn sooner than a frame after the last";
    EXPECT_EQ(view.barDraws, 1);
    ASSERT_EQ(view.frameRequests.size(), 1u) << "one frame asked for the whole burst";
    EXPECT_EQ(view.frameRequests[0], 13);  // the rest of 16.7 ms, rounded up

    m_nowUs += 13'000;
    logic->OnFrame();
    EXPECT_EQ(view.bars[1], 13);
    EXPECT_EQ(view.barDraws, 2);
    logic->OnFrame();  // a frame with nothing waiting draws nothing
    EXPECT_EQ(view.barDraws, 2);

    m_nowUs += 20'000;
    Progress(14);
    EXPECT_EQ(view.bars[1], 14) << "a frame later it is drawn at once";
    EXPECT_EQ(view.frameRequests.size(), 1u);
}

TEST_F(ProgressPacing, AnotherNotificationDrawsTheWaitingProgressFirst) {
    Progress(200);
    Progress(559);
    ASSERT_EQ(view.bars[5], 0);
    const char* summary = "GAME.DSK sent in 0:42 (3413 cps).";
    logic->OnNotification(WM_ENGINE_SEND_DONE, reinterpret_cast<std::uintptr_t>(summary));
    EXPECT_EQ(view.bars[5], 111);
    for (int k = 2; k <= 4; ++k) {
        EXPECT_EQ(view.bars[k], 111) << "bar " << k << " was finished between two frames";
    }
    EXPECT_EQ(view.status, summary);
    logic->OnFrame();
    EXPECT_EQ(view.bars[5], 111);
}

TEST_F(ProgressPacing, ProgressWaitingWhenTheBarsAreResetIsNotDrawnOverThem) {
    Progress(100);
    Progress(300);
    logic->OnCancel();  // Reset clears the bars
    ASSERT_EQ(view.bars[3], 0);
    logic->OnFrame();
    EXPECT_EQ(view.bars[3], 0);
}

}  // namespace
