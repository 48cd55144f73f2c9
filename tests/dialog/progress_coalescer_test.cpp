// The engine's progress reaches the window only when a bar would show it: a run of progress
// passes on every few steps, each bar's end and a new transfer's start at once, and what is held
// back goes on ahead of the next other notification, so the window ends on the final state.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/notifications.h"
#include "dialog/progress_coalescer.h"
#include "tests/dialog/dialog_fixture.h"

namespace {

using Notes = std::vector<std::pair<std::uint32_t, std::uintptr_t>>;

// Progress first to last, one step at a time, as a transfer posts it.
Notes Run(std::uintptr_t first, std::uintptr_t last) {
    Notes notes;
    for (std::uintptr_t p = first; p <= last; ++p) {
        notes.emplace_back(WM_ENGINE_PROGRESS, p);
    }
    return notes;
}

Notes operator+(Notes a, const Notes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Notes Progress(std::initializer_list<std::uintptr_t> values) {
    Notes notes;
    for (std::uintptr_t p : values) {
        notes.emplace_back(WM_ENGINE_PROGRESS, p);
    }
    return notes;
}

const Notes kBadCrc{{WM_ENGINE_BAD_CRC, 7}};
const Notes kDone{{WM_ENGINE_RECEIVE_DONE, 0}};

struct CoalescingCase {
    const char* name;
    int stepsPerChange;
    Notes posted;
    Notes passed;
};

void PrintTo(const CoalescingCase& c, std::ostream* os) {
    *os << c.name;
}

class CoalescingTable : public testing::TestWithParam<CoalescingCase> {};

TEST_P(CoalescingTable, PassesOnWhatABarWouldShow) {
    const CoalescingCase& c = GetParam();
    QueuedTarget window;
    CProgressCoalescer coalescer(&window);
    coalescer.SetStepsPerChange(c.stepsPerChange);
    for (const auto& [msg, lParam] : c.posted) {
        coalescer.Post(msg, lParam);
    }
    EXPECT_EQ(window.Take(std::chrono::milliseconds(0)), c.passed);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CoalescingTable,
    testing::Values(CoalescingCase{"EveryStepWhereEachShows", 1, Run(0, 5), Run(0, 5)},
                    CoalescingCase{"EveryFourthStep", 4, Run(0, 10), Progress({0, 4, 8})},
                    CoalescingCase{"ABarsEndAtOnce", 4, Run(104, 113), Progress({104, 108, 111})},
                    CoalescingCase{"HeldBackAheadOfAnotherNotification", 4,
                                   Run(0, 6) + kBadCrc + Run(7, 9), Progress({0, 4, 6}) + kBadCrc},
                    CoalescingCase{"ACutTransfersLastAheadOfItsSummary", 4, Run(550, 557) + kDone,
                                   Progress({550, 554, 557}) + kDone},
                    CoalescingCase{"NothingHeldNothingAhead", 4, Run(0, 4) + kDone,
                                   Progress({0, 4}) + kDone},
                    CoalescingCase{"ANewTransferAtOnce", 4, Run(0, 5) + kDone + Run(0, 1),
                                   Progress({0, 4, 5}) + kDone + Progress({0})}),
    [](const testing::TestParamInfo<CoalescingCase>& info) { return info.param.name; });

// A whole transfer's progress through the logic: far fewer notifications reach the window, and
// it ends with every bar full and the summary shown.
TEST_F(DialogLogicTest, AWholeTransferEndsOnFullBarsWithFewerWakes) {
    view.barStepsPerChange = 4;
    Start();
    NotifyTarget* engine = logic->m_engine.m_hWndNotify;
    for (std::uintptr_t p = 0; p < 560; ++p) {
        engine->Post(WM_ENGINE_PROGRESS, p);
    }
    const char* summary = "GAME.DSK received in 0:12 (11520 cps).";
    engine->Post(WM_ENGINE_RECEIVE_DONE, reinterpret_cast<std::uintptr_t>(summary));

    const auto passed = view.target.Take(std::chrono::milliseconds(0));
    EXPECT_LT(passed.size(), 560u / 3);
    for (const auto& [msg, lParam] : passed) {
        logic->OnNotification(msg, lParam);
    }
    logic->OnFrame();
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(view.bars[k], 111) << "bar " << k;
    }
    EXPECT_EQ(view.status, summary);
}

}  // namespace
