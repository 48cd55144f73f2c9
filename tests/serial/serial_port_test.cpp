// The serial port on a working line: settings, the reader, the queue and writes.

#include <gmock/gmock.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>

#include "platform/posix/serial_device_termios.h"
#include "tests/serial/port_fixture.h"
#include "tests/serial/process_counts.h"
#include "tests/support/cpu_time.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Drives the serial port object over a pseudo-terminal: the tests open the port on the slave side,
// play the far end through m_pty, and check what the port queued, posted or wrote. Open starts a
// reader thread that moves bytes from the driver into a ring queue and posts the count of each
// read, so a test waits for those posts, or polls a condition, before it looks at the queue.
// Counting supplies runs of consecutive values, in which a lost, doubled or swapped byte shows up.
std::vector<std::uint8_t> Counting(std::size_t n, std::uint8_t first = 0) {
    std::vector<std::uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST_F(PortOnPty, OpensAtEveryRateOfTheTableOnARawEightNOneLine) {
    for (const RateEntry& row : g_rateTable) {
        SCOPED_TRACE(testing::Message() << "rate " << row.nRate);
        auto port = MakePort();
        ASSERT_TRUE(port->Open(1, row.nRate)) << port->ErrorText();
        EXPECT_TRUE(port->m_bRunning);
        EXPECT_EQ(port->m_rxQueue.m_nHead, 0);
        EXPECT_EQ(port->m_rxQueue.m_nTail, 0);

        LineSettings settings;
        // Line settings belong to the terminal, not to a descriptor, so the fixture's own slave
        // descriptor shows what the port has set through its own.
        ASSERT_TRUE(ReadTermiosSettings(m_pty.SlaveFd(), &settings).Ok());
        EXPECT_EQ(settings.dwBaudRate, row.dwBaudRate);

        termios tio{};
        ASSERT_EQ(tcgetattr(m_pty.SlaveFd(), &tio), 0);
        // CSIZE masks a field of several bits, so the whole field is compared with CS8.
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        EXPECT_EQ(tio.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        // With VMIN and VTIME both 0 a read returns at once with whatever is there, even nothing,
        // so the reader has to do its waiting outside read.
        EXPECT_EQ(tio.c_cc[VMIN], 0);
        EXPECT_EQ(tio.c_cc[VTIME], 0);
        EXPECT_TRUE(port->Close()) << port->ErrorText();
    }
}

TEST_F(PortOnPty, CloseRightAfterOpenWakesTheReaderAtOnce) {
    const int threadsBefore = CountThreads();
    auto port = MakePort();
    ASSERT_TRUE(port->Open(1, 9600)) << port->ErrorText();
    ASSERT_TRUE(WaitUntil([&] { return CountThreads() == threadsBefore + 1; }));
    // Let the reader settle in its wait, so the close has to wake it.
    std::this_thread::sleep_for(50ms);

    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(port->Close()) << port->ErrorText();
    EXPECT_LT(Clock::now() - start, 100ms);
    EXPECT_FALSE(port->m_bRunning);
    // Counted without WaitUntil: the reader thread must have ended before Close returns, not some
    // time after.
    EXPECT_EQ(CountThreads(), threadsBefore);
}

TEST_F(PortOnPty, DestroyingAnOpenPortClosesItAndReleasesTheDevice) {
    const int descriptorsBefore = CountOpenDescriptors();
    const int threadsBefore = CountThreads();
    {
        auto port = MakePort();
        ASSERT_TRUE(port->Open(1, 9600)) << port->ErrorText();
    }
    // The block never calls Close, so the destructor alone has to give back the descriptors and
    // the thread.
    EXPECT_EQ(CountOpenDescriptors(), descriptorsBefore);
    EXPECT_EQ(CountThreads(), threadsBefore);
    auto again = MakePort();
    EXPECT_TRUE(again->Open(1, 9600)) << again->ErrorText();
}

TEST_F(PortOnPty, BytesThatCrossTheEndOfTheQueueArriveInTwoReadsInOrder) {
    auto port = MakePort();
    ASSERT_TRUE(port->Open(1, 115200)) << port->ErrorText();
    // The head 10 bytes before the end of the storage, the tail at 100; the reader is idle.
    port->m_rxQueue.m_nHead = kQueueBytes - 10;
    port->m_rxQueue.m_nTail = 100;

    m_pty.SendToPort(Counting(40, 1));
    ASSERT_TRUE(WaitForPostedBytes(40));
    // Only 10 slots are left before the end of the storage, so the first read takes 10 bytes, the
    // head wraps to 0, and a second read takes the other 30.
    EXPECT_EQ(PostedCounts(), (std::vector<std::uintptr_t>{10, 30}));

    const std::vector<std::uint8_t> queued = TakeQueued(*port);
    // Moving the indices by hand made the slots from 100 up to the head count as queued,
    // kQueueBytes - 110 bytes of no known content. They come out first, so only the last 40 are
    // compared.
    ASSERT_EQ(queued.size(), kQueueBytes - 10 - 100 + 40);
    EXPECT_EQ(std::vector<std::uint8_t>(queued.end() - 40, queued.end()), Counting(40, 1));
    EXPECT_TRUE(port->Close());
}

// The bytes waiting in the driver of the pseudo-terminal's slave.
int WaitingInDriver(const PtyPair& pty) {
    int waiting = -1;
    // A failed ioctl gives -1, which can't be mistaken for an empty driver or for any count a test
    // waits for.
    return ioctl(pty.SlaveFd(), FIONREAD, &waiting) == 0 ? waiting : -1;
}

TEST_F(PortOnPty, AFullQueueHoldsTheRestInTheDriverUntilTheConsumerMakesRoom) {
    constexpr std::uint32_t kSmallQueue = 16;
    auto port = MakePort(MakeSystemSerialDevice(), kSmallQueue);
    ASSERT_TRUE(port->Open(1, 115200)) << port->ErrorText();

    // The queue fills with 15 bytes; the rest stay in the driver, and no character comes after
    // them to announce them again.
    const std::vector<std::uint8_t> sent = Counting(21);
    m_pty.SendToPort(std::vector<std::uint8_t>(sent.begin(), sent.begin() + 20));
    // Of 16 slots 15 can be used: equal head and tail mean an empty queue, so a full one has to
    // keep a slot free.
    ASSERT_TRUE(WaitForPostedBytes(15));
    ASSERT_TRUE(WaitUntil([&] { return WaitingInDriver(m_pty) == 5; }))
        << WaitingInDriver(m_pty) << " bytes wait in the driver";

    // Taking half the queue's worth brings them all, without another character.
    std::vector<std::uint8_t> taken;
    for (int n = 0; n < 8; ++n) {
        std::uint8_t b = 0;
        ASSERT_TRUE(port->ReadByte(&b));
        taken.push_back(b);
    }
    // The count runs from the start of the test: 15 before, now 20. Taking 8 of the 15 bytes
    // leaves 7, so the 5 held back fit.
    ASSERT_TRUE(WaitForPostedBytes(20));
    EXPECT_EQ(WaitingInDriver(m_pty), 0);
    // One more byte shows that the reader has gone back to waiting for input after its wait for
    // room.
    m_pty.SendToPort(std::vector<std::uint8_t>{sent[20]});
    ASSERT_TRUE(WaitForPostedBytes(21));
    const std::vector<std::uint8_t> rest = TakeQueued(*port);
    taken.insert(taken.end(), rest.begin(), rest.end());
    EXPECT_EQ(taken, sent);
    EXPECT_TRUE(port->Close());
}

TEST_F(PortOnPty, CloseEndsAReaderThatWaitsForRoom) {
    constexpr std::uint32_t kSmallQueue = 16;
    auto port = MakePort(MakeSystemSerialDevice(), kSmallQueue);
    ASSERT_TRUE(port->Open(1, 115200)) << port->ErrorText();
    m_pty.SendToPort(Counting(20));
    // 20 sent less 15 queued leaves 5. Nobody takes bytes here, so the reader stays in its wait
    // for room, and Close has to end that wait rather than one for input.
    ASSERT_TRUE(WaitUntil([&] { return WaitingInDriver(m_pty) == 5; }));
    EXPECT_TRUE(port->Close());
    EXPECT_FALSE(port->m_bRunning);
}

TEST_F(PortOnPty, ReadByteOnAnEmptyQueueLeavesTheByteAlone) {
    auto port = MakePort();
    ASSERT_TRUE(port->Open(1, 9600));
    std::uint8_t b = 0xA5;
    EXPECT_FALSE(port->ReadByte(&b));
    EXPECT_EQ(b, 0xA5);
    EXPECT_TRUE(port->Close());
}

TEST_F(PortOnPty, WriteTextSendsTheCharactersWithoutTheTerminatingZero) {
    auto port = MakePort();
    ASSERT_TRUE(port->Open(1, 115200));
    EXPECT_TRUE(port->WriteText("DIRECTORY OF "));
    EXPECT_TRUE(port->WriteByte(0x06));
    EXPECT_TRUE(port->Flush());
    const std::string expected = std::string("DIRECTORY OF ") + '\x06';
    // A zero sent with the text would stand between its 13 characters and the 0x06, making 15
    // bytes instead of 14.
    EXPECT_EQ(m_pty.ReceiveFromPort(), std::vector<std::uint8_t>(expected.begin(), expected.end()));
    EXPECT_TRUE(port->Close());
}

TEST_F(PortOnPty, NothingIsSentAfterClose) {
    auto port = MakePort();
    ASSERT_TRUE(port->Open(1, 9600));
    ASSERT_TRUE(port->Close());
    EXPECT_FALSE(port->WriteByte('x'));
    EXPECT_FALSE(port->WriteText("abc"));
    EXPECT_FALSE(port->Flush());
    EXPECT_TRUE(m_pty.ReceiveFromPort().empty());
}

TEST_F(PortOnPty, AWriteThatCannotFinishEndsAfterAboutOneSecondAsDone) {
    auto port = MakePort();
    ASSERT_TRUE(port->Open(1, 115200));
    // Nobody reads the far end, so the line's buffers fill long before this is out.
    const std::vector<std::uint8_t> big(1 << 20, 'x');

    const Clock::time_point start = Clock::now();
    // True here does not mean that everything went out: a write that runs out of time also reports
    // success.
    EXPECT_TRUE(port->Write(big.data(), static_cast<std::uint32_t>(big.size())));
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 900ms);
    EXPECT_LT(elapsed, 5s);
    // Fewer bytes than were given prove that the write was cut short and did not just finish
    // slowly.
    EXPECT_LT(m_pty.ReceiveFromPort(50ms).size(), big.size());
    EXPECT_TRUE(port->Close());
}

TEST_F(PortOnPty, AnAdapterThatGoesAwayLeavesAnIdleReaderAndAWorkingDisconnect) {
    auto port = MakePort();
    ASSERT_TRUE(port->Open(1, 9600));
    m_pty.SendToPort("ab");
    // Both bytes must be in the queue before the hang-up, because the test later expects to take
    // them from there.
    ASSERT_TRUE(WaitForPostedBytes(2));

    m_pty.Hangup();
    ASSERT_TRUE(m_target.WaitFor(WM_SERIAL_LINE_GONE));
    const double cpuBefore = CpuSeconds();
    std::this_thread::sleep_for(1s);
    // A reader spinning on the hung-up device would use most of a core.
    EXPECT_LT(CpuSeconds() - cpuBefore, 0.25);
    // Reported once, and the port still counts as connected until Close.
    int reports = 0;
    for (const Posted& posted : m_target.Posts()) {
        reports += posted.msg == WM_SERIAL_LINE_GONE ? 1 : 0;
    }
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(port->m_bRunning);

    EXPECT_FALSE(port->WriteByte('x'));
    EXPECT_EQ(TakeQueued(*port), (std::vector<std::uint8_t>{'a', 'b'}));
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(port->Close()) << port->ErrorText();
    EXPECT_LT(Clock::now() - start, 1s);
    // The adapter is gone for good: its device no longer exists.
    EXPECT_FALSE(port->Open(1, 9600));
    EXPECT_EQ(port->ErrorText(), "No such file or directory (open, error 2).");
}

// After a Disconnect during a job the worker still polls the queue; a reconnect empties the
// queue meanwhile. Every session's bytes must still come out whole and in order.
TEST_F(PortOnPty, ReconnectingWhileAConsumerPollsKeepsTheQueueWhole) {
    auto port = MakePort();
    std::atomic<bool> polling{true};
    // Guards taken while the consumer runs; after the join the main thread reads it without the
    // lock.
    std::mutex takenMutex;
    std::vector<std::uint8_t> taken;
    std::thread consumer([&] {
        while (polling) {
            std::uint8_t b = 0;
            if (port->ReadByte(&b)) {
                std::lock_guard lock(takenMutex);
                taken.push_back(b);
            } else {
                std::this_thread::yield();
            }
        }
    });
    const auto takenCount = [&] {
        std::lock_guard lock(takenMutex);
        return taken.size();
    };

    constexpr int kSessions = 20;
    const std::vector<std::uint8_t> session = Counting(200);
    for (int i = 0; i < kSessions; ++i) {
        ASSERT_TRUE(port->Open(1, 115200)) << port->ErrorText();
        const std::size_t before = takenCount();
        m_pty.SendToPort(session);
        // Close may come only once all 200 bytes are taken, since the next Open empties the queue
        // and would drop the rest.
        ASSERT_TRUE(WaitUntil([&] { return takenCount() >= before + session.size(); }))
            << "session " << i;
        ASSERT_TRUE(port->Close());
    }
    polling = false;
    consumer.join();

    // The wait above accepts more bytes than were sent; this exact count, 20 times 200 or 4000,
    // also catches doubled ones.
    ASSERT_EQ(taken.size(), kSessions * session.size());
    for (int i = 0; i < kSessions; ++i) {
        // Session i starts at i times 200, so session 3 is compared from byte 600 on.
        EXPECT_TRUE(std::equal(session.begin(), session.end(), taken.begin() + i * session.size()))
            << "session " << i;
    }
}

}  // namespace
