// A consumer that takes the line over (a job) reads the bytes it waits for on its own thread,
// with no reader thread between, and the owner is not told of them; once it hands the line back
// the reader reads and posts again. Whatever ends a wait ends the wait of a consumer that
// watches the line itself: a stop, the end of the input, Close. A reconnect while the job runs
// leaves the line with the job.

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>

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
    // Calls of WaitEvent so far.
    int Waits() const { return Calls(); }

private:
    std::mutex m_mutex;
    std::set<std::thread::id> m_readers;
};

// A consumer on its own thread that takes the line over, takes `count` bytes, and hands it back.
class Job {
public:
    Job(CSerialPort& port, std::size_t count)
        : m_thread([this, &port, count] {
              port.TakeOverLine();
              m_id = std::this_thread::get_id();
              m_bTaken = true;
              std::uint8_t b = 0;
              while (m_bytes.size() < count && !m_stop.stop_requested()) {
                  if (port.ReadByte(&b)) {
                      m_bytes.push_back(b);
                  } else {
                      port.WaitForInput(m_stop.get_token());
                  }
                  ++m_nWaitsEnded;
              }
              port.HandBackLine();
              m_bDone = true;
          }) {}
    ~Job() {
        m_stop.request_stop();
        m_thread.join();
    }

    bool WaitUntilTaken() {
        return WaitUntil([&] { return m_bTaken.load(); });
    }
    bool WaitUntilDone() {
        return WaitUntil([&] { return m_bDone.load(); });
    }
    void Stop() { m_stop.request_stop(); }
    std::thread::id Id() const { return m_id; }
    int WaitsEnded() const { return m_nWaitsEnded; }
    // Read only once the job is done.
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    std::stop_source m_stop;
    std::atomic<bool> m_bTaken{false};
    std::atomic<bool> m_bDone{false};
    std::atomic<int> m_nWaitsEnded{0};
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
