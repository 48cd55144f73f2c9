// The rate a summary shows: what crossed the line over the time it took, to the millisecond, and
// never more than the line's speed carries.

#include "tests/engine/engine_harness.h"

namespace {

using namespace std::chrono_literals;

struct RateCase {
    const char* what;
    std::int32_t lineRate;  // bit/s; 0: a line without a speed
    std::int64_t elapsedMs;
    RemoteStop stop;
    const char* summary;
};

// The send job's last post, once it has posted it.
std::string SendSummary(EngineHarness& harness) {
    EXPECT_TRUE(harness.target.WaitFor(WM_ENGINE_SEND_DONE));
    for (const Posted& p : harness.target.Posts()) {
        if (p.msg == WM_ENGINE_SEND_DONE) {
            return p.text;
        }
    }
    return {};
}

TEST(SummaryRateTest, RateIsWhatCrossedOverTheElapsedMillisecondsAtMostTheLineSpeed) {
    using Point = RemoteStop::Point;
    const std::vector<RateCase> cases = {
        // 300 sectors, 76,800 bytes, in 10.9 s: 7,045 cps (not the whole image's 13,152, which
        // a 115,200 bit/s line could not carry, nor 14,336 from whole seconds).
        {"abort after 10.9 s",
         115200,
         10900,
         {Point::kAfterSectors, 300},
         "GAME.DSK send ABORTED after 0:10 (7045 cps)."},
        {"abort before any sector",
         115200,
         10900,
         {Point::kBeforeAck},
         "GAME.DSK send ABORTED after 0:10 (0 cps)."},
        // The whole image in 10.9 s would be 13,152 cps: more than the line's 11,520.
        {"faster than the line",
         115200,
         10900,
         {},
         "GAME.DSK sent successfully in 0:10 (11520 cps)."},
        {"a line without a speed", 0, 10900, {}, "GAME.DSK sent successfully in 0:10 (13152 cps)."},
        // 143,360 bytes in 125.999 s: 1,137 cps, where whole seconds would make it 1,146.
        {"milliseconds count", 19200, 125999, {}, "GAME.DSK sent successfully in 2:05 (1137 cps)."},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.WriteFile("GAME.DSK", RandomImage(5));
        CPosixDirectory directory(dir.Path());
        EngineHarness harness(&directory);
        harness.line.m_nLineRate = c.lineRate;
        harness.SetClockReadings({5000, 5000 + c.elapsedMs});

        FetchRequest request;
        request.name.bytes = "GAME.DSK";
        request.stop = c.stop;
        const FetchResult result = harness.Fetch(request);
        if (c.stop.point != Point::kNever) {
            ASSERT_EQ(result.outcome, RemoteOutcome::kStopped) << result.error;
            // The stop comes once the job waits for an answer that will not come.
            ASSERT_TRUE(WaitUntil([&] {
                const std::vector<Posted> posts = harness.target.Posts();
                return c.stop.sectors == 0 ||
                       (posts.back().msg == WM_ENGINE_PROGRESS &&
                        static_cast<int>(posts.back().lParam) == c.stop.sectors - 1);
            }));
            harness.engine.Reset();
        }
        EXPECT_EQ(SendSummary(harness), c.summary);
    }
}

}  // namespace
