// A consumer that sleeps on the port until bytes arrive, and the discarding of what nobody
// took, over a real pseudo-terminal.

#include <gmock/gmock.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>

#include "tests/serial/failing_device.h"
#include "tests/serial/port_fixture.h"
#include "tests/support/busy_thread.h"
#include "tests/support/wait_until.h"
#include "tools/fd_remote_line.h"

using namespace std::chrono_literals;

namespace {

// The byte at position i of the stream the far end sends; its period is no divisor of the
// queue's size, so a byte lost or taken twice shows.
std::uint8_t StreamByte(std::size_t i) {
    return static_cast<std::uint8_t>(i * 131 + (i >> 11));
}

#if defined(__SANITIZE_THREAD__)
constexpr std::size_t kStreamBytes = 1'000'000;
#else
constexpr std::size_t kStreamBytes = 3'000'000;
#endif

// How the consumer in the burst test tells the port what it expects.
enum class Hints {
    kNone,
    // Now and then a stream of random length with a random early-end mark, gathered or not, so
    // that the reader gathers, holds bytes back, meets marks, and sees streams end sooner and
    // later than announced.
    kRandomStreams,
};

class SleepingConsumer : public PortOnPty, public testing::WithParamInterface<Hints> {};

// Bursts of random length with the consumer asleep in between: every byte must arrive, in
// order, and wake the consumer. A wake-up lost between its look at the empty queue and its
// sleep would leave a burst waiting, and the bounded wait for it fails; so would bytes the
// reader gathers and never hands over. A core is kept busy throughout.
TEST_P(SleepingConsumer, GetsEveryBurstWholeAndAtOnce) {
    const BusyThread busy;
    auto port = MakePort();
    port->m_hWndNotify = nullptr;
    ASSERT_TRUE(port->Open(1, 256000)) << port->ErrorText();

    std::atomic<std::size_t> taken{0};
    std::atomic<bool> asleep{false};
    std::atomic<std::size_t> firstWrong{kStreamBytes};
    std::stop_source stop;
    std::thread consumer([&] {
        std::mt19937 random(34);
        std::uniform_int_distribution<std::uint32_t> length(1, 600);
        std::size_t nextHintAt = 0;
        while (taken < kStreamBytes && !stop.stop_requested()) {
            if (GetParam() == Hints::kRandomStreams && taken == nextHintAt) {
                ExpectedStream stream;
                stream.nBytes = length(random);
                stream.earlyEndMark = static_cast<std::uint8_t>(random());
                stream.nTailAfterMark = length(random) % 4;
                stream.bMayGather = length(random) % 2 == 0;
                port->ExpectInput(stream);
                nextHintAt += length(random);
            }
            std::uint8_t b = 0;
            if (port->ReadByte(&b)) {
                const std::size_t i = taken;
                if (b != StreamByte(i) && firstWrong == kStreamBytes) {
                    firstWrong = i;
                }
                taken = i + 1;
                continue;
            }
            asleep = true;
            port->WaitForInput(stop.get_token());
            asleep = false;
        }
    });

    std::mt19937 random(12);
    std::uniform_int_distribution<std::size_t> burstLength(1, 3000);
    std::size_t sent = 0;
    std::vector<std::uint8_t> burst;
    const auto sendUpTo = [&](std::size_t end) {
        burst.clear();
        for (; sent < end; ++sent) {
            burst.push_back(StreamByte(sent));
        }
        m_pty.SendToPort(burst);
        return WaitUntil([&] { return taken.load() == sent; }, 10s);
    };
    for (int n = 0; sent < kStreamBytes; ++n) {
        const std::size_t length = std::min(burstLength(random), kStreamBytes - sent);
        // Every other burst goes out only once the consumer has gone to sleep; the rest race
        // with its way there.
        if (n % 2 == 0 && !WaitUntil([&] { return asleep.load(); }, 10s)) {
            ADD_FAILURE() << "the consumer did not go to sleep";
            break;
        }
        // A burst in two pieces, the second once the first has been taken: the line looks
        // like a stream that is still flowing, which the reader may gather.
        const std::size_t end = sent + length;
        if (!sendUpTo(sent + (length + 1) / 2) || !sendUpTo(end)) {
            ADD_FAILURE() << "burst " << n << ": " << sent - taken << " of " << length
                          << " bytes not taken";
            break;
        }
    }
    stop.request_stop();
    consumer.join();
    EXPECT_EQ(taken.load(), kStreamBytes);
    EXPECT_EQ(firstWrong.load(), kStreamBytes) << "the first byte out of order";
    EXPECT_TRUE(port->Close());
}

INSTANTIATE_TEST_SUITE_P(Hints, SleepingConsumer,
                         testing::Values(Hints::kNone, Hints::kRandomStreams),
                         [](const testing::TestParamInfo<Hints>& info) {
                             return info.param == Hints::kNone ? "WithoutHints"
                                                               : "WithRandomStreamHints";
                         });

// How long the reader pauses on a flowing stream at one rate, in byte times: the first pause,
// and the one after a mark that leaves 20 more bytes certain.
struct GatheringCase {
    std::int32_t nRate;
    double firstPause;
    double pauseAfterMark;
};

class Gathering : public PortOnPty, public testing::WithParamInterface<GatheringCase> {};

// While a stream is expected and flowing, the reader pauses for as many byte times as the
// bytes still to come need (at most its longest pause, 8 ms), less those it watches for at the
// end, and half a byte time more; a mark shortens that to the bytes the mark leaves certain, so
// that a stream the mark ends is handed over when it ends. The end it watches for is two bytes,
// or as many as half a millisecond brings where that is more.
TEST_P(Gathering, AnExpectedStreamGathersAndAMarkShortensTheGathering) {
    auto device = std::make_unique<FailingDevice>("none", 0, kErrorGenFailure);
    FailingDevice& recorder = *device;
    auto port = MakePort(std::move(device));
    ASSERT_TRUE(port->Open(1, GetParam().nRate)) << port->ErrorText();
    const double byteUs = 10 * 1e6 / GetParam().nRate;
    std::vector<std::uint8_t> taken;
    const auto takeUntil = [&](std::size_t count) {
        return WaitUntil([&] {
            const std::vector<std::uint8_t> more = TakeQueued(*port);
            taken.insert(taken.end(), more.begin(), more.end());
            return taken.size() >= count;
        });
    };

    ExpectedStream stream;
    stream.nBytes = 258;
    stream.earlyEndMark = 0x00;
    stream.nTailAfterMark = 20;
    stream.bMayGather = true;
    port->ExpectInput(stream);
    m_pty.SendToPort(std::vector<std::uint8_t>(10, 0x41));
    ASSERT_TRUE(WaitUntil([&] { return recorder.Pauses().size() == 1; }));
    EXPECT_NEAR(recorder.Pauses()[0], GetParam().firstPause * byteUs, 2);

    // The mark is the 15th byte: the 20 bytes after it may be all that follows.
    m_pty.SendToPort(std::vector<std::uint8_t>{0x42, 0x43, 0x44, 0x45, 0x00});
    ASSERT_TRUE(WaitUntil([&] { return recorder.Pauses().size() == 2; }));
    EXPECT_NEAR(recorder.Pauses()[1], GetParam().pauseAfterMark * byteUs, 2);
    m_pty.SendToPort(std::vector<std::uint8_t>(20, 0x46));
    ASSERT_TRUE(takeUntil(35));
    EXPECT_EQ(taken.size(), 35u);
    EXPECT_EQ(taken[14], 0x00);
    EXPECT_TRUE(port->Close());
}

// 38,400 bit/s: 30 bytes fill the longest pause, 2 are watched for. 115,200: 92 and 5.
// 256,000: 204 and 12.
INSTANTIATE_TEST_SUITE_P(Rates, Gathering,
                         testing::Values(GatheringCase{38400, 30.5, 18.5},
                                         GatheringCase{115200, 92.5, 15.5},
                                         GatheringCase{256000, 204.5, 8.5}),
                         [](const testing::TestParamInfo<GatheringCase>& info) {
                             return "At" + std::to_string(info.param.nRate);
                         });

// A stream that may not gather is taken byte by byte as it comes, but the consumer is woken
// only once the stream may be complete.
TEST_F(PortOnPty, AStreamTakenAsItComesWakesTheConsumerOnlyAtItsEnd) {
    auto device = std::make_unique<FailingDevice>("ReadFile", 0, kErrorGenFailure);
    const FailingDevice& reads = *device;
    auto port = MakePort(std::move(device));
    ASSERT_TRUE(port->Open(1, 115200)) << port->ErrorText();
    constexpr std::size_t kStream = 100;
    ExpectedStream stream;
    stream.nBytes = kStream;
    stream.earlyEndMark = 0x00;
    stream.nTailAfterMark = 3;
    port->ExpectInput(stream);

    std::atomic<int> wakes{0};
    std::atomic<std::size_t> taken{0};
    std::stop_source stop;
    std::thread consumer([&] {
        while (taken < kStream && !stop.stop_requested()) {
            std::uint8_t b = 0;
            if (port->ReadByte(&b)) {
                ++taken;
                continue;
            }
            port->WaitForInput(stop.get_token());
            ++wakes;
        }
    });
    FdRemoteLine line(m_pty.MasterFd(), 115200);
    const std::vector<std::uint8_t> bytes(kStream, 0x41);
    line.Send(bytes.data(), bytes.size());
    EXPECT_TRUE(WaitUntil([&] { return taken.load() == kStream; }));
    stop.request_stop();
    consumer.join();
    EXPECT_LE(wakes.load(), 4);
    EXPECT_TRUE(port->Close());
    if (reads.Calls() <= 20) {
        GTEST_SKIP() << "the paced bytes came in " << reads.Calls()
                     << " pieces only (the machine was too busy to pace them), so taking them "
                        "one by one was not shown";
    }
}

TEST_F(PortOnPty, AStopRequestEndsAWaitOnAnEmptyQueueAndOneMadeAfterIt) {
    auto port = MakePort();
    ASSERT_TRUE(port->Open(1, 115200)) << port->ErrorText();
    std::stop_source stop;
    std::atomic<bool> returned{false};
    std::thread consumer([&] {
        port->WaitForInput(stop.get_token());
        returned = true;
    });
    stop.request_stop();
    EXPECT_TRUE(WaitUntil([&] { return returned.load(); }, 10s));
    consumer.join();
    // A wait begun after the request returns at once.
    port->WaitForInput(stop.get_token());
    EXPECT_TRUE(port->Close());
}

// Bytes in the queue and bytes the full queue left in the driver are all forgotten; the first
// byte after the discard is the first one taken.
TEST_F(PortOnPty, DiscardingInputForgetsTheQueueAndTheDriver) {
    constexpr std::uint32_t kSmallQueue = 16;
    auto port = MakePort(MakeSystemSerialDevice(), kSmallQueue);
    ASSERT_TRUE(port->Open(1, 115200)) << port->ErrorText();
    m_pty.SendToPort(std::vector<std::uint8_t>(15, 'n'));
    ASSERT_TRUE(WaitForPostedBytes(15));
    m_target.Clear();
    // The queue is full, so these stay in the driver; the reader's read of nothing shows it
    // has seen them.
    m_pty.SendToPort(std::vector<std::uint8_t>(5, 'm'));
    ASSERT_TRUE(WaitUntil([&] { return !PostedCounts().empty(); }));

    port->DiscardInput();
    std::uint8_t b = 0;
    EXPECT_FALSE(port->ReadByte(&b));
    m_target.Clear();
    m_pty.SendToPort("D");
    ASSERT_TRUE(WaitForPostedBytes(1));
    EXPECT_EQ(TakeQueued(*port), std::vector<std::uint8_t>{'D'});

    // Closed, it still empties the queue.
    m_pty.SendToPort("xy");
    ASSERT_TRUE(WaitForPostedBytes(3));
    ASSERT_TRUE(port->Close());
    port->DiscardInput();
    EXPECT_FALSE(port->ReadByte(&b));
}

}  // namespace
