// A consumer that takes the line over (a job) reads the bytes it waits for on its own thread,
// with no reader thread between, and the owner is not told of them; once it hands the line back
// the reader reads and posts again. Whatever ends a wait ends the wait of a consumer that
// watches the line itself: a stop, the end of the input, Close. A reconnect while the job runs
// leaves the line with the job.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "tests/serial/failing_device.h"
#include "tests/serial/port_fixture.h"
#include "tests/support/wait_until.h"

namespace {

// A device that never fails and notes which threads read from it and how often it was waited on.
class WatchedDevice : public FailingDevice {
public:
    WatchedDevice() : FailingDevice("WaitCommEvent", INT_MAX, DeviceError::Success()) {}

    DeviceError Read(std::uint8_t* pBytes, std::uint32_t nCount, std::uint32_t* pRead) override {
        {
            std::lock_guard lock(m_mutex);
            m_readers.insert(std::this_thread::get_id());
        }
        return FailingDevice::Read(pBytes, nCount, pRead);
    }
    std::set<std::thread::id> TakeReaders() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_readers, {});
    }
    DeviceError WaitEvent(std::uint32_t* pEvents, std::uint32_t dwTimeoutMs) override {
        if (dwTimeoutMs != kWaitForever) {
            ++m_nTimedWaits;
        }
        return FailingDevice::WaitEvent(pEvents, dwTimeoutMs);
    }
    // Calls of WaitEvent so far, and those with a time limit (bytes held back from the consumer).
    int Waits() const { return Calls(); }
    int TimedWaits() const { return m_nTimedWaits; }

private:
    std::mutex m_mutex;
    std::set<std::thread::id> m_readers;
    std::atomic<int> m_nTimedWaits{0};
};

// A consumer on its own thread that takes the line over, takes `count` bytes, and hands it back;
// or, without bTakeOver, sleeps on the port for them while the reader looks at the line.
class Job {
public:
    Job(CSerialPort& port, std::size_t count, bool bTakeOver = true)
        : m_thread([this, &port, count, bTakeOver] {
              if (bTakeOver) {
                  port.TakeOverLine();
              }
              m_id = std::this_thread::get_id();
              m_bTaken = true;
              std::uint8_t b = 0;
              while (m_bytes.size() < count && !m_stop.stop_requested()) {
                  if (port.ReadByte(&b)) {
                      m_bytes.push_back(b);
                      m_nTaken = m_bytes.size();
                  } else {
                      port.WaitForInput(m_stop.get_token());
                  }
                  ++m_nWaitsEnded;
              }
              if (bTakeOver) {
                  port.HandBackLine();
              }
              m_bDone = true;
          }) {}
    ~Job() {
        m_stop.request_stop();
        m_thread.join();
    }

    bool WaitUntilTaken() {
        return WaitUntil([&] { return m_bTaken.load(); });
    }
    bool WaitUntilDone(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return WaitUntil([&] { return m_bDone.load(); }, limit);
    }
    void Stop() { m_stop.request_stop(); }
    std::thread::id Id() const { return m_id; }
    int WaitsEnded() const { return m_nWaitsEnded; }
    std::size_t Taken() const { return m_nTaken; }
    // Read only once the job is done.
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    std::stop_source m_stop;
    std::atomic<bool> m_bTaken{false};
    std::atomic<bool> m_bDone{false};
    std::atomic<int> m_nWaitsEnded{0};
    std::atomic<std::size_t> m_nTaken{0};
    std::thread::id m_id;
    std::vector<std::uint8_t> m_bytes;
    std::thread m_thread;
};

TEST_F(PortOnPty, AJobThatTookTheLineReadsItsBytesItselfUntilItHandsItBack) {
    auto device = std::make_unique<WatchedDevice>();
    WatchedDevice& watched = *device;
    auto port = MakePort(std::move(device));
    ASSERT_TRUE(port->Open(1, 115200)) << port->ErrorText();
    {
        Job job(*port, 3);
        ASSERT_TRUE(job.WaitUntilTaken());
        m_pty.SendToPort("abc");
        ASSERT_TRUE(job.WaitUntilDone());
        EXPECT_EQ(job.Bytes(), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
        EXPECT_EQ(watched.TakeReaders(), std::set<std::thread::id>{job.Id()});
        EXPECT_TRUE(PostedCounts().empty()) << "the owner was told of the job's own bytes";
    }
    // Handed back: the reader reads and tells the owner again.
    m_pty.SendToPort("d");
    ASSERT_TRUE(WaitForPostedBytes(1));
    EXPECT_EQ(TakeQueued(*port), std::vector<std::uint8_t>{'d'});
    const std::set<std::thread::id> readers = watched.TakeReaders();
    EXPECT_EQ(readers.size(), 1u);
    EXPECT_EQ(readers.count(std::this_thread::get_id()), 0u);
    EXPECT_TRUE(port->Close());
}

// A job that waits for each byte looks at what waits in the driver once a byte to find it, and
// where the device's count may not tell all (a network line's end shows only to a look), once
// more to find nothing more. What the take-over may have left unannounced is looked for once,
// as the line changes hands, not before every wait.
struct DriverLooks {
    const char* name;
    bool bCountMayNotTellAll;  // as a line of another kind; else the terminal's own answer
    int nLooksPerByte;
};

class JobWaitingForEachByte : public PortOnPty, public testing::WithParamInterface<DriverLooks> {};

TEST_P(JobWaitingForEachByte, LooksAtTheDriverOnceOrTwiceAByte) {
    auto device =
        std::make_unique<FailingDevice>("ClearCommError", INT_MAX, DeviceError::Success());
    if (GetParam().bCountMayNotTellAll) {
        device->SetCountTellsAll(false);
    }
    const FailingDevice& looks = *device;
    auto port = MakePort(std::move(device));
    ASSERT_TRUE(port->Open(1, 115200)) << port->ErrorText();
    constexpr int kBytes = 20;
    // One byte more than is sent: the job is still waiting, the reader still aside, when the
    // looks are counted.
    Job job(*port, kBytes + 1);
    ASSERT_TRUE(job.WaitUntilTaken());
    const int looksBefore = looks.Calls();
    for (int i = 1; i <= kBytes; ++i) {
        m_pty.SendToPort("x");
        ASSERT_TRUE(WaitUntil([&] { return job.Taken() == static_cast<std::size_t>(i); }))
            << "byte " << i;
    }
    // A wake-up with nothing new now and then costs a look more; a look before every wait
    // would be one more a byte.
    const int nLooks = looks.Calls() - looksBefore;
    EXPECT_GE(nLooks, GetParam().nLooksPerByte * kBytes);
    EXPECT_LE(nLooks, GetParam().nLooksPerByte * kBytes + kBytes / 4);
    job.Stop();
    EXPECT_TRUE(job.WaitUntilDone());
    EXPECT_TRUE(port->Close());
}

INSTANTIATE_TEST_SUITE_P(CountTellingAllOrNot, JobWaitingForEachByte,
                         testing::Values(DriverLooks{"Terminal", false, 1},
                                         DriverLooks{"CountMayNotTellAll", true, 2}),
                         [](const testing::TestParamInfo<DriverLooks>& info) {
                             return std::string(info.param.name);
                         });

// More bytes than the queue holds, sent while the job waits: it takes them all, reading on
// what the full queue left in the driver, which no further event announces.
TEST_F(PortOnPty, AJobWhoseQueueFillsReadsOnWhatTheDriverHolds) {
    constexpr std::uint32_t kSmallQueue = 16;
    auto port = MakePort(MakeSystemSerialDevice(), kSmallQueue);
    ASSERT_TRUE(port->Open(1, 115200)) << port->ErrorText();
    std::vector<std::uint8_t> bytes(200);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    Job job(*port, bytes.size());
    ASSERT_TRUE(job.WaitUntilTaken());
    m_pty.SendToPort(bytes);
    ASSERT_TRUE(job.WaitUntilDone(std::chrono::seconds(5)))
        << job.Taken() << " of " << bytes.size() << " bytes taken";
    EXPECT_EQ(job.Bytes(), bytes);
    EXPECT_TRUE(port->Close());
}

// What ends a wait of a job that watches the line itself.
enum class WaitEnd { kStop, kEndInput, kClose };

class WatchEnd : public PortOnPty, public testing::WithParamInterface<WaitEnd> {};

TEST_P(WatchEnd, EndsTheWaitOfAJobWatchingTheLine) {
    auto device = std::make_unique<WatchedDevice>();
    WatchedDevice& watched = *device;
    auto port = MakePort(std::move(device));
    ASSERT_TRUE(port->Open(1, 115200)) << port->ErrorText();
    const int waitsBefore = watched.Waits();
    Job job(*port, 1);
    ASSERT_TRUE(job.WaitUntilTaken());
    // The job is in the device's wait (or about to be): nothing has come.
    ASSERT_TRUE(WaitUntil([&] { return watched.Waits() > waitsBefore; }));
    const int waitsEnded = job.WaitsEnded();
    switch (GetParam()) {
        case WaitEnd::kStop:
            job.Stop();
            EXPECT_TRUE(job.WaitUntilDone());
            break;
        case WaitEnd::kEndInput:
            port->EndInput();
            EXPECT_TRUE(WaitUntil([&] { return job.WaitsEnded() > waitsEnded; }));
            EXPECT_TRUE(port->InputEnded());
            break;
        case WaitEnd::kClose:
            EXPECT_TRUE(port->Close());
            EXPECT_TRUE(WaitUntil([&] { return job.WaitsEnded() > waitsEnded; }));
            break;
    }
    job.Stop();
    EXPECT_TRUE(job.WaitUntilDone());
}

INSTANTIATE_TEST_SUITE_P(EachEnd, WatchEnd,
                         testing::Values(WaitEnd::kStop, WaitEnd::kEndInput, WaitEnd::kClose));

// A stream that gathers, all of it come but the tail the port watches for byte by byte: a job
// watching the line itself takes it at once and works through it while the tail comes; a
// consumer asleep on the port is woken only once the stream may be complete, or once the rest
// has been waited for in vain.
struct TailCase {
    const char* name;
    bool bTakeOver;
    bool bHeldBack;
};

class StreamBeforeItsTail : public PortOnPty, public testing::WithParamInterface<TailCase> {};

TEST_P(StreamBeforeItsTail, IsTakenAtOnceByAJobAndHeldBackFromASleeper) {
    auto device = std::make_unique<WatchedDevice>();
    const WatchedDevice& watched = *device;
    auto port = MakePort(std::move(device));
    ASSERT_TRUE(port->Open(1, 115200)) << port->ErrorText();
    // At 115,200 bit/s the port watches for the last 5 bytes of a stream.
    constexpr std::size_t kStream = 100;
    constexpr std::size_t kSent = kStream - 5;
    Job job(*port, kSent + 1, GetParam().bTakeOver);
    ASSERT_TRUE(job.WaitUntilTaken());
    ExpectedStream stream;
    stream.nBytes = kStream;
    stream.bMayGather = true;
    port->ExpectInput(stream);
    m_pty.SendToPort(std::string(kSent, 'x'));
    ASSERT_TRUE(WaitUntil([&] { return job.Taken() == kSent; }));
    EXPECT_EQ(watched.TimedWaits() != 0, GetParam().bHeldBack)
        << watched.TimedWaits() << " waits held the bytes back";
    job.Stop();
    EXPECT_TRUE(job.WaitUntilDone());
    EXPECT_TRUE(port->Close());
}

INSTANTIATE_TEST_SUITE_P(Consumers, StreamBeforeItsTail,
                         testing::Values(TailCase{"JobWatchingTheLine", true, false},
                                         TailCase{"SleepingConsumer", false, true}),
                         [](const testing::TestParamInfo<TailCase>& info) {
                             return std::string(info.param.name);
                         });

// Disconnect and Connect while a job runs: the job keeps the line and reads the new
// connection's bytes itself; the new reader does not compete with it.
TEST_F(PortOnPty, AJobKeepsTheLineAcrossAReconnect) {
    auto device = std::make_unique<WatchedDevice>();
    WatchedDevice& watched = *device;
    auto port = MakePort(std::move(device));
    ASSERT_TRUE(port->Open(1, 115200)) << port->ErrorText();
    Job job(*port, 1);
    ASSERT_TRUE(job.WaitUntilTaken());
    ASSERT_TRUE(port->Close());
    ASSERT_TRUE(port->Open(1, 115200)) << port->ErrorText();
    m_pty.SendToPort("x");
    ASSERT_TRUE(job.WaitUntilDone());
    EXPECT_EQ(job.Bytes(), std::vector<std::uint8_t>{'x'});
    EXPECT_EQ(watched.TakeReaders(), std::set<std::thread::id>{job.Id()});
    EXPECT_TRUE(port->Close());
}

}  // namespace
