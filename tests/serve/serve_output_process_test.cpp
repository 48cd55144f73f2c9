// The real orvendel-serve's output where it goes wrong: started with standard streams closed, with
// its output into a pipe nobody reads, given names that hold control characters, and flooded by
// a noisy caller. The line stays byte-exact, requests are answered and a stop ends it at once.

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/posix/directory.h"
#include "tests/serve/far_end.h"
#include "tests/support/busy_thread.h"
#include "tests/support/listing_over_memory.h"
#include "tests/support/loopback_tcp.h"
#include "tests/support/page_pipe.h"
#include "tests/support/random_image.h"
#include "tests/support/serve_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// What descriptor `fd` of the process names; empty when it has none.
std::string DescriptorTarget(pid_t pid, int fd) {
    std::error_code error;
    const fs::path target =
        fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
    return error ? std::string() : target.string();
}

// Whether the process holds the file open (it has opened its line).
bool HoldsOpen(pid_t pid, const std::string& path) {
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        if (DescriptorTarget(pid, std::stoi(entry.path().filename().string())) == path) {
            return true;
        }
    }
    return false;
}

class ServeOutputTest : public testing::Test {
protected:
    std::vector<std::string> Args(const FarEnd& far) const {
        return {"--port", far.Path(), "--dir", m_dir.Path(), "--speed", "115200"};
    }

    // Waits until the server answers on its line. It empties the line once it has it open, so a
    // request sent in that moment is lost, as on a real line: the remote machine asks again.
    static bool WaitServing(const ServeProcess& serve, FarEnd& far) {
        if (!WaitUntil([&] { return HoldsOpen(serve.Pid(), far.Path()); }, 10s)) {
            return false;
        }
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (far.Client().RequestListing().outcome == RemoteOutcome::kCompleted) {
                return true;
            }
            far.Client().Drain(200ms);
        }
        return false;
    }

    // A listing and a fetch, each compared byte for byte.
    void ExchangeByteForByte(FarEnd& far) {
        const ListingResult listing = far.Client().RequestListing();
        EXPECT_EQ(listing.outcome, RemoteOutcome::kCompleted) << listing.error;
        CPosixDirectory directory(m_dir.Path());
        EXPECT_EQ(listing.bytes, ListingOverMemory(&directory));
        const FetchResult fetched = far.Client().FetchImage(Fetch("GAME.DSK"));
        EXPECT_EQ(fetched.outcome, RemoteOutcome::kCompleted) << fetched.error;
        EXPECT_EQ(fetched.image, m_game);
    }

    TempDir m_dir;
    const Bytes m_game = RandomImage(11);
};

struct ClosedCase {
    const char* name;
    std::vector<int> closed;
};

void PrintTo(const ClosedCase& c, std::ostream* os) {
    *os << c.name;
}

class ClosedStreamsTest : public ServeOutputTest, public testing::WithParamInterface<ClosedCase> {};

// Each stream it was started without is the null device, and the line carries the protocol alone.
TEST_P(ClosedStreamsTest, TheLineCarriesNothingButTheExchange) {
    m_dir.WriteFile("GAME.DSK", m_game);
    FarEnd far;
    ServeProcess serve(StandardStreams{GetParam().closed}, Args(far));
    ASSERT_TRUE(WaitServing(serve, far)) << serve.Err();
    for (const int fd : GetParam().closed) {
        EXPECT_EQ(DescriptorTarget(serve.Pid(), fd), "/dev/null") << "descriptor " << fd;
    }
    ExchangeByteForByte(far);
    EXPECT_TRUE(far.Client().Drain(50ms).empty());
    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.WaitExit(), 0) << serve.Err();
}

INSTANTIATE_TEST_SUITE_P(Table, ClosedStreamsTest,
                         testing::Values(ClosedCase{"Input", {0}}, ClosedCase{"Output", {1}},
                                         ClosedCase{"Error", {2}}, ClosedCase{"All", {0, 1, 2}}),
                         [](const testing::TestParamInfo<ClosedCase>& info) {
                             return info.param.name;
                         });

// ThreadSanitizer sleeps a second at exit while a thread other than the main one lives; the
// program leaves its writer waiting on the stuck output, and the stop is timed.
std::string NoSleepAtExit() {
    const char* options = std::getenv("TSAN_OPTIONS");
    return "TSAN_OPTIONS=" + std::string(options != nullptr ? options : "") + " atexit_sleep_ms=0";
}

// Serving goes on while the output takes nothing; once it takes text again it hears how many
// lines were dropped; a stop ends the program at once although its output is stuck.
TEST_F(ServeOutputTest, AnOutputNobodyReadsStopsNothing) {
    BusyThread busy;
    m_dir.WriteFile("GAME.DSK", m_game);
    PagePipe pipe;
    ASSERT_TRUE(pipe.Fill());
    FarEnd far;
    ServeProcess serve(StandardStreams{{}, pipe.WriteEnd()}, Args(far), {NoSleepAtExit()});
    ASSERT_TRUE(WaitServing(serve, far)) << serve.Err();

    // Two lines each, more than may wait.
    constexpr int kRefusals = 140;
    for (int i = 0; i < kRefusals; ++i) {
        const FetchResult refused = far.Client().FetchImage(Fetch("MISSING" + std::to_string(i)));
        ASSERT_EQ(refused.status, 0x1A) << "request " << i << ": " << refused.error;
    }
    ExchangeByteForByte(far);

    const std::string text = pipe.ReadUntil("GAME.DSK sent successfully");
    const std::vector<std::string> lines = Lines(text);
    ASSERT_GE(lines.size(), 3u) << text;
    EXPECT_EQ(lines[0].rfind("Serving ", 0), 0u) << text;
    int dropped = 0;
    ASSERT_EQ(std::sscanf(lines[1].c_str(),
                          "%d lines were dropped: the output did not take them "
                          "in time.",
                          &dropped),
              1)
        << text;
    EXPECT_EQ(static_cast<int>(lines.size()) - 1 + dropped, 1 + 2 * kRefusals + 2) << text;
    EXPECT_EQ(lines.back().rfind("GAME.DSK sent successfully", 0), 0u);

    ASSERT_TRUE(pipe.Fill());
    EXPECT_EQ(far.Client().FetchImage(Fetch("MISSING")).status, 0x1A);
    const Clock::time_point start = Clock::now();
    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.WaitExit(), 0) << serve.Err();
    EXPECT_LT(Clock::now() - start, 1s);
}

// Names the remote machine sends are shown with what would not print as escapes: nothing clears
// the screen, sets the title or starts a line of its own.
TEST_F(ServeOutputTest, NamesFromTheLineReachTheLogEscaped) {
    FarEnd far;
    ServeProcess serve(Args(far));
    ASSERT_TRUE(serve.WaitForOutput("Serving")) << serve.Err();
    const struct {
        std::string sent;
        std::string shown;
    } names[] = {
        {"\x1b[2J", "\\x1b[2J"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"A\nCall from 10", "A\\x0aCall from 10"},
        {"RUB\x7fOUT", "RUB\\x7fOUT"},
    };
    std::vector<std::string> expected;
    for (const auto& name : names) {
        EXPECT_EQ(far.Client().FetchImage(Fetch(name.sent)).status, 0x1A);
        expected.push_back("Sending " + name.shown);
        expected.push_back("ERROR: " + name.shown + " can't be opened.");
    }
    ASSERT_TRUE(serve.WaitForOutput(expected.back())) << serve.Out();
    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.WaitExit(), 0) << serve.Err();
    std::vector<std::string> lines = Lines(serve.Out());
    ASSERT_FALSE(lines.empty());
    lines.erase(lines.begin());  // "Serving …"
    EXPECT_EQ(lines, expected);
}

// Stops the program: the line shows three times, and after them once how many more times it
// came (at the stop, or when its 10 s ended: on a slow machine other lines may follow it).
void StopAndExpectThreeAndACount(ServeProcess& serve, const std::string& line, int more) {
    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.WaitExit(), 0) << serve.Err();
    const std::vector<std::string> lines = Lines(serve.Out());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 3) << serve.Out();
    const std::string count = line + " (and " + std::to_string(more) + " more times)";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), count), 1) << serve.Out();
    const auto third = std::find_end(lines.begin(), lines.end(), &line, &line + 1);
    EXPECT_LT(third - lines.begin(), std::find(lines.begin(), lines.end(), count) - lines.begin())
        << serve.Out();
}

// A caller that sends byte after byte where the acknowledgement belongs gets three lines and a
// count, not a line for each byte.
TEST_F(ServeOutputTest, ANoisyCallersRepeatedLinesAreCounted) {
    m_dir.WriteFile("GAME.DSK", m_game);
    FarEnd far;
    ServeProcess serve(Args(far));
    ASSERT_TRUE(serve.WaitForOutput("Serving")) << serve.Err();
    FetchRequest noisy = Fetch("GAME.DSK");
    noisy.strayBytes.assign(200, 'A');
    const FetchResult fetched = far.Client().FetchImage(noisy);
    EXPECT_EQ(fetched.outcome, RemoteOutcome::kCompleted) << fetched.error;
    ASSERT_TRUE(serve.WaitForOutput("GAME.DSK sent successfully"));
    StopAndExpectThreeAndACount(serve, "ERROR: Bad header byte received.", 197);
}

// A caller refused call after call gets three lines and a count; a call let in is always news.
TEST_F(ServeOutputTest, ACallerRefusedAgainAndAgainIsCounted) {
    const std::uint16_t port = loopback::FreePort();
    ServeProcess serve({"--listen", "127.0.0.1:" + std::to_string(port), "--allow", "127.0.0.2/32",
                        "--dir", m_dir.Path()});
    ASSERT_TRUE(serve.WaitForOutput("Serving")) << serve.Err();
    for (int call = 0; call < 6; ++call) {
        const loopback::Socket refused = loopback::Connect(port);
        EXPECT_TRUE(loopback::ClosedByFarEnd(refused.Get())) << "call " << call;
    }
    {
        const loopback::Socket allowed = loopback::Connect(port, "127.0.0.2");
        ASSERT_TRUE(serve.WaitForOutput("Call from 127.0.0.2")) << serve.Out();
    }
    ASSERT_TRUE(serve.WaitForOutput("127.0.0.2 hung up.")) << serve.Out();
    StopAndExpectThreeAndACount(serve, "Refused a call from 127.0.0.1: not in an --allow range.",
                                3);
}

}  // namespace
