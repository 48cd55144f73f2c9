// A consumer that sleeps on the port until bytes arrive, and the discarding of what nobody
// took, over a real pseudo-terminal.

#include <gmock/gmock.h>

#include <atomic>
#include <random>
#include <thread>

#include "tests/serial/port_fixture.h"
#include "tests/support/wait_until.h"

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

// Bursts of random length with the consumer asleep in between: every byte must arrive, in
// order, and wake the consumer. A wake-up lost between its look at the empty queue and its
// sleep would leave a burst waiting, and the bounded wait for it fails.
TEST_F(PortOnPty, ASleepingConsumerGetsEveryBurstWholeAndAtOnce) {
    auto port = MakePort();
    port->m_hWndNotify = nullptr;
    ASSERT_TRUE(port->Open(1, 256000)) << port->ErrorText();

    std::atomic<std::size_t> taken{0};
    std::atomic<bool> asleep{false};
    std::atomic<std::size_t> firstWrong{kStreamBytes};
    std::stop_source stop;
    std::thread consumer([&] {
        while (taken < kStreamBytes && !stop.stop_requested()) {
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
    for (int n = 0; sent < kStreamBytes; ++n) {
        const std::size_t length = std::min(burstLength(random), kStreamBytes - sent);
        burst.resize(length);
        for (std::size_t k = 0; k < length; ++k) {
            burst[k] = StreamByte(sent + k);
        }
        // Every other burst goes out only once the consumer has gone to sleep; the rest race
        // with its way there.
        if (n % 2 == 0 && !WaitUntil([&] { return asleep.load(); }, 10s)) {
            ADD_FAILURE() << "the consumer did not go to sleep";
            break;
        }
        m_pty.SendToPort(burst);
        sent += length;
        if (!WaitUntil([&] { return taken.load() == sent; }, 10s)) {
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
