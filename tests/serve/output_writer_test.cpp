// The server's output written on a thread of its own: an output that takes nothing holds up no
// one, pieces that waited too long or too many are dropped, and the output hears how many once it
// takes text again.

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "serve/output_writer.h"
#include "tests/support/page_pipe.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using Clock = COutputWriter::Clock;

// A clock the test moves.
class TestClock {
public:
    Clock::time_point Now() const { return Clock::time_point(Clock::duration(m_ticks.load())); }
    void Advance(Clock::duration by) { m_ticks += by.count(); }

private:
    std::atomic<Clock::rep> m_ticks{Clock::now().time_since_epoch().count()};
};

// Writes to the pipe as the server writes to its standard output, saying when it has begun.
struct PipeWrites {
    int fd;
    std::atomic<int>* pBegun;
    void operator()(std::string_view bytes) const {
        ++*pBegun;
        while (!bytes.empty()) {
            const ssize_t written = write(fd, bytes.data(), bytes.size());
            if (written <= 0) {
                return;
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }
};

std::string Note(int count) {
    return "(dropped " + std::to_string(count) + ")\n";
}

struct Put {
    Clock::duration after;  // the clock moves on this much first
    std::string text;
};

struct WriterCase {
    const char* name;
    std::vector<Put> puts;     // while the output is stuck on "first\n"
    Clock::duration thenWait;  // the clock moves on this much before the output takes text again
    std::string written;       // everything after the filler, once the output has taken it
};

void PrintTo(const WriterCase& c, std::ostream* os) {
    *os << c.name;
}

class OutputWriterTest : public testing::TestWithParam<WriterCase> {};

TEST_P(OutputWriterTest, WritesOrDropsAndSaysHowMany) {
    const WriterCase& c = GetParam();
    PagePipe pipe;
    ASSERT_TRUE(pipe.Fill());
    TestClock clock;
    std::atomic<int> begun{0};
    COutputWriter writer(PipeWrites{pipe.WriteEnd(), &begun}, Note, [&] { return clock.Now(); });
    writer.Put("first\n");
    ASSERT_TRUE(WaitUntil([&] { return begun == 1; }, 10s));
    for (const Put& put : c.puts) {
        clock.Advance(put.after);
        writer.Put(put.text);
    }
    clock.Advance(c.thenWait);
    EXPECT_EQ(pipe.ReadUntil(c.written.substr(c.written.rfind('\n', c.written.size() - 2) + 1)),
              c.written);
    EXPECT_TRUE(writer.Drain(10s));
}

std::vector<Put> Numbered(int count) {
    std::vector<Put> puts;
    for (int i = 1; i <= count; ++i) {
        puts.push_back({0s, std::to_string(i) + "\n"});
    }
    return puts;
}

std::string NumberedFrom(int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i) {
        text += std::to_string(i) + "\n";
    }
    return text;
}

constexpr Clock::duration kTooLong = COutputWriter::kLongestWait + 1ms;
constexpr int kMost = static_cast<int>(COutputWriter::kMostWaiting);

INSTANTIATE_TEST_SUITE_P(
    Table, OutputWriterTest,
    testing::Values(WriterCase{"InTimeNothingIsDropped",
                               {{0s, "a\n"}, {COutputWriter::kLongestWait, "b\n"}},
                               0s,
                               "first\na\nb\n"},
                    WriterCase{"AStaleLineGivesWayToANewOne",
                               {{0s, "stale\n"}, {kTooLong, "fresh\n"}},
                               0s,
                               "first\n(dropped 1)\nfresh\n"},
                    WriterCase{"AllStaleTheNoteComesAlone",
                               {{0s, "a\n"}, {1s, "b\n"}},
                               kTooLong + 1s,
                               "first\n(dropped 2)\n"},
                    WriterCase{"TooManyTheOldestGiveWay", Numbered(kMost + 3), 0s,
                               "first\n(dropped 3)\n" + NumberedFrom(4, kMost + 3)}),
    [](const testing::TestParamInfo<WriterCase>& info) { return info.param.name; });

// An output that never takes anything keeps the writer's end waiting only so long.
TEST(OutputWriter, EndsAlthoughTheOutputTakesNothing) {
    PagePipe pipe;
    ASSERT_TRUE(pipe.Fill());
    std::atomic<int> begun{0};
    auto writer = std::make_unique<COutputWriter>(PipeWrites{pipe.WriteEnd(), &begun}, Note);
    writer->Put("stuck\n");
    ASSERT_TRUE(WaitUntil([&] { return begun == 1; }, 10s));
    auto ended = std::async(std::launch::async, [&] { writer.reset(); });
    EXPECT_EQ(ended.wait_for(10s), std::future_status::ready);
    // The thread left behind finishes its write once the pipe is read, and writes no more.
    EXPECT_EQ(pipe.ReadUntil("stuck\n"), "stuck\n");
}

}  // namespace
