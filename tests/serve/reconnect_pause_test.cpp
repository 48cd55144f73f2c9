// The pause before the server opens its line again: failures and connections closed at once
// double it up to four seconds; a connection that lived or carried a request starts it again; a
// missing serial device is looked for at a steady quarter of a second.

#include "serve/reconnect_pause.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;

struct Step {
    enum class Kind { kFail, kOpen, kServe, kEnd } kind;
    // For kEnd: how long the connection lived.
    std::chrono::milliseconds lived{0};
    // For kFail and kEnd: the pause expected before the next attempt.
    std::chrono::milliseconds pause{0};
};

Step Fail(std::chrono::milliseconds pause) {
    return {Step::Kind::kFail, 0ms, pause};
}
Step Open() {
    return {Step::Kind::kOpen};
}
Step Serve() {
    return {Step::Kind::kServe};
}
Step End(std::chrono::milliseconds lived, std::chrono::milliseconds pause) {
    return {Step::Kind::kEnd, lived, pause};
}

struct Case {
    const char* name;
    bool bConnectsOut;
    std::vector<Step> steps;
};

TEST(ReconnectPause, GrowsUntilAConnectionLivesOrServes) {
    const Case cases[] = {
        {"failures double to the longest",
         true,
         {Fail(250ms), Fail(500ms), Fail(1000ms), Fail(2000ms), Fail(4000ms), Fail(4000ms)}},
        {"connections closed at once double it too",
         true,
         {Open(), End(0ms, 250ms), Open(), End(0ms, 500ms), Open(), End(9999ms, 1000ms),
          Fail(2000ms), Open(), End(10ms, 4000ms)}},
        {"a connection that lived starts it again",
         true,
         {Fail(250ms), Fail(500ms), Fail(1000ms), Open(), End(10000ms, 250ms), Fail(500ms)}},
        {"a connection that carried a request starts it again",
         true,
         {Fail(250ms), Fail(500ms), Fail(1000ms), Open(), Serve(), End(0ms, 250ms), Fail(500ms)}},
        {"a request counts for its own connection alone",
         true,
         {Open(), Serve(), End(0ms, 250ms), Open(), End(0ms, 500ms)}},
        {"a missing device is looked for at a steady pace",
         false,
         {Fail(250ms), Fail(250ms), Fail(250ms), Open(), End(0ms, 250ms), Fail(250ms)}},
    };
    for (const Case& c : cases) {
        CReconnectPause pause(c.bConnectsOut);
        const CReconnectPause::Clock::time_point start = CReconnectPause::Clock::now();
        int index = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(index++));
            switch (step.kind) {
                case Step::Kind::kFail:
                    EXPECT_EQ(pause.AfterFailure(), step.pause);
                    break;
                case Step::Kind::kOpen:
                    pause.Opened(start);
                    break;
                case Step::Kind::kServe:
                    pause.Served();
                    break;
                case Step::Kind::kEnd:
                    EXPECT_EQ(pause.AfterEnd(start + step.lived), step.pause);
                    break;
            }
        }
    }
}

}  // namespace
