// The same log line shows only so often: three times in ten seconds, then one line with the count
// when the ten seconds are over (or the program ends).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serve/repeat_limiter.h"

namespace {

using namespace std::chrono_literals;
using Clock = CRepeatLimiter::Clock;
using Lines = std::vector<std::string>;

// Feeds tables of timed steps to a limiter and compares the exact lines that each call hands back,
// in order. A step either offers a line or only asks for counts that are due. Times are offsets
// added to one start and passed in, so ten seconds pass without a wait. After the last step a
// final look collects the counts still held, and the limiter must then have nothing more due. A
// separate test checks the time given for the next count.
const std::string kBadHeader = "ERROR: Bad header byte received.";
const std::string kRefused = "Refused a call from 10.0.0.9: not allowed.";

// A line offered at a time (seconds after the start), or a look for counts that are due.
struct Step {
    // Measured from the start of the case, not from the step before; the tables keep these times
    // from going backwards.
    std::chrono::milliseconds at;
    std::string offered;  // empty: a look for counts that are due
    Lines printed;
};

struct LimiterCase {
    const char* name;
    std::vector<Step> steps;
    // Empty when the steps have already brought out each count, or when nothing was held back.
    Lines atEnd;  // the counts said when the program ends
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LimiterCase; failures then show the case's name instead of raw bytes.
void PrintTo(const LimiterCase& c, std::ostream* os) {
    *os << c.name;
}

class RepeatLimiterTest : public testing::TestWithParam<LimiterCase> {};

TEST_P(RepeatLimiterTest, PrintsEachStepsLines) {
    CRepeatLimiter limiter;
    const Clock::time_point start = Clock::now();
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE("at " + std::to_string(step.at.count()) + " ms: " + step.offered);
        const Clock::time_point now = start + step.at;
        // An empty text is never offered as a line, as it selects the look for due counts instead.
        EXPECT_EQ(step.offered.empty() ? limiter.Due(now) : limiter.Offer(step.offered, now),
                  step.printed);
    }
    // No period can end later than this, so the look releases each count still held, as the
    // program's end would.
    EXPECT_EQ(limiter.Due(Clock::time_point::max()), GetParam().atEnd);
    // The same value serves as the answer for nothing due, which shows that the look above also
    // cleared what it returned.
    EXPECT_EQ(limiter.NextDue(), Clock::time_point::max());
}

// A period runs from a line's first showing and its end is exclusive: shown at 0 s and held back
// at 5 s, the count is still silent at 9999 ms and comes at 10 s, once. The same line offered at
// 10 s shows afresh. Counts follow the order in which periods began, not the order of holding
// back: in LinesAreCountedApart the refusal is held back first, at 1 ms, yet the header's count
// leads.
INSTANTIATE_TEST_SUITE_P(
    Table, RepeatLimiterTest,
    testing::Values(
        LimiterCase{"ThreeShowTheFourthIsCounted",
                    {{0ms, kBadHeader, {kBadHeader}},
                     {1ms, kBadHeader, {kBadHeader}},
                     {2ms, kBadHeader, {kBadHeader}},
                     {3ms, kBadHeader, {}},
                     {4ms, kBadHeader, {}}},
                    {kBadHeader + " (and 2 more times)"}},
        LimiterCase{"OneHeldBack",
                    {{0ms, kBadHeader, {kBadHeader}},
                     {0ms, kBadHeader, {kBadHeader}},
                     {0ms, kBadHeader, {kBadHeader}},
                     {0ms, kBadHeader, {}}},
                    {kBadHeader + " (and once more)"}},
        LimiterCase{"TheCountComesWhenThePeriodEnds",
                    {{0ms, kBadHeader, {kBadHeader}},
                     {0ms, kBadHeader, {kBadHeader}},
                     {0ms, kBadHeader, {kBadHeader}},
                     {5s, kBadHeader, {}},
                     {9999ms, "", {}},
                     {10s, "", {kBadHeader + " (and once more)"}},
                     {10s, "", {}}},
                    {}},
        LimiterCase{
            "AnotherLineBringsTheCountFirst",
            {{0ms, kRefused, {kRefused}},
             {0ms, kRefused, {kRefused}},
             {0ms, kRefused, {kRefused}},
             {1s, kRefused, {}},
             {11s, "Call from 10.0.0.7", {kRefused + " (and once more)", "Call from 10.0.0.7"}}},
            {}},
        LimiterCase{"ANewPeriodBeginsAfterTheLast",
                    {{0ms, kBadHeader, {kBadHeader}},
                     {0ms, kBadHeader, {kBadHeader}},
                     {0ms, kBadHeader, {kBadHeader}},
                     {10s, kBadHeader, {kBadHeader}},
                     {10s, kBadHeader, {kBadHeader}},
                     {10s, kBadHeader, {kBadHeader}},
                     {10s, kBadHeader, {}}},
                    {kBadHeader + " (and once more)"}},
        LimiterCase{"LinesAreCountedApart",
                    {{0ms, kBadHeader, {kBadHeader}},
                     {0ms, kRefused, {kRefused}},
                     {0ms, kBadHeader, {kBadHeader}},
                     {0ms, kRefused, {kRefused}},
                     {0ms, kBadHeader, {kBadHeader}},
                     {0ms, kRefused, {kRefused}},
                     {1ms, kRefused, {}},
                     {2ms, kBadHeader, {}},
                     {3ms, kRefused, {}}},
                    {kBadHeader + " (and once more)", kRefused + " (and 2 more times)"}},
        LimiterCase{"CountsComeInTheOrderTheirPeriodsBegan",
                    {{0ms, "B", {"B"}},
                     {0ms, "B", {"B"}},
                     {0ms, "B", {"B"}},
                     {0ms, "B", {}},
                     {1s, "A", {"A"}},
                     {1s, "A", {"A"}},
                     {1s, "A", {"A"}},
                     {1s, "A", {}},
                     {12s, "", {"B (and once more)", "A (and once more)"}}},
                    {}},
        LimiterCase{"LinesThatDoNotRepeatAllShow",
                    {{0ms, "Track $00, sector $1: bad CRC", {"Track $00, sector $1: bad CRC"}},
                     {0ms, "Track $00, sector $2: bad CRC", {"Track $00, sector $2: bad CRC"}},
                     {0ms, "Track $00, sector $3: bad CRC", {"Track $00, sector $3: bad CRC"}},
                     {0ms, "Track $00, sector $4: bad CRC", {"Track $00, sector $4: bad CRC"}}},
                    {}}),
    [](const testing::TestParamInfo<LimiterCase>& info) { return info.param.name; });

// An open period alone makes nothing due: after exactly the allowed showings the answer is still
// the maximum. The refusal at 2 s is shown, so it adds no due time either. Holding back the header
// at 3 s sets the due time to one period after its first showing at the start, not after the 3 s.
TEST(RepeatLimiter, TheNextCountIsDueWhenItsPeriodEnds) {
    CRepeatLimiter limiter;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < CRepeatLimiter::kShownPerPeriod; ++i) {
        limiter.Offer(kBadHeader, start);
    }
    EXPECT_EQ(limiter.NextDue(), Clock::time_point::max()) << "nothing held back yet";
    limiter.Offer(kRefused, start + 2s);
    limiter.Offer(kBadHeader, start + 3s);
    EXPECT_EQ(limiter.NextDue(), start + CRepeatLimiter::kPeriod);
}

}  // namespace
