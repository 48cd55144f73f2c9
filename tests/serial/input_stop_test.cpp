// A consumer waiting on the port for input wakes when its job is stopped, every time: a thousand
// stop rounds with a core busy, asleep on the queue and watching a taken-over line, on every
// system the port is built for (under Wine too, where a wake-up lost by the C++ run-time once
// hung such a wait for good). A lost wake-up hangs the round and the test's time-out fails it.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/serial_device.h"
#include "serial/serial_port.h"
#include "tests/support/busy_thread.h"

namespace {

constexpr int kRounds = 1000;

// A line on which nothing ever arrives: a wait ends only when the mask is cleared. Clearing it
// wakes the waiter first and returns a while later, as a system call that wakes another thread
// does, so that the woken waiter runs on while its waker is still inside the call; the while
// varies from call to call, so that the waker returns at every point of what the waiter does.
class SilentDevice : public SerialDevice {
public:
    DeviceError Open(std::int32_t) override { return DeviceError::Success(); }
    DeviceError OpenPath(const std::string&) override { return DeviceError::Success(); }
    DeviceError Close() override { return DeviceError::Success(); }
    DeviceError GetLineSettings(LineSettings*) override { return DeviceError::Success(); }
    DeviceError SetLineSettings(const LineSettings&) override { return DeviceError::Success(); }
    DeviceError SetEventMask(std::uint32_t dwMask) override {
        {
            std::lock_guard lock(m_mutex);
            m_bArmed = dwMask != 0;
        }
        m_changed.notify_all();
        for (int i = m_nClears++ % kLongestReturn; i > 0; --i) {
            std::this_thread::yield();
        }
        return DeviceError::Success();
    }
    DeviceError SetBufferSizes(std::uint32_t, std::uint32_t) override {
        return DeviceError::Success();
    }
    DeviceError Purge() override { return DeviceError::Success(); }
    DeviceError PurgeInput() override { return DeviceError::Success(); }
    DeviceError SetTimeouts(const LineTimeouts&) override { return DeviceError::Success(); }
    DeviceError SetDtr(bool) override { return DeviceError::Success(); }
    DeviceError WaitEvent(std::uint32_t* pEvents, std::uint32_t) override {
        std::unique_lock lock(m_mutex);
        ++m_nWaiting;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_bArmed; });
        --m_nWaiting;
        *pEvents = 0;
        return DeviceError::Success();
    }
    DeviceError Pause(std::uint32_t) override { return DeviceError::Success(); }
    DeviceError BytesWaiting(std::uint32_t* pCount) override {
        *pCount = 0;
        return DeviceError::Success();
    }
    DeviceError Read(std::uint8_t*, std::uint32_t, std::uint32_t* pRead) override {
        *pRead = 0;
        return DeviceError::Success();
    }
    DeviceError Write(const std::uint8_t*, std::uint32_t) override {
        return DeviceError::Success();
    }
    DeviceError Drain() override { return DeviceError::Success(); }

    // Returns once a thread waits on the line.
    void AwaitWaiter() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_nWaiting != 0; });
    }

private:
    // In yields of the thread.
    static constexpr int kLongestReturn = 64;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bArmed = false;
    int m_nWaiting = 0;
    std::atomic<int> m_nClears{0};
};

// Each round a new consumer waits with a new stop, as the engine's worker does after a Reset;
// the stop is requested once `waiting` has returned.
template <typename Wait, typename Waiting>
void StopRounds(Wait wait, Waiting waiting) {
    const BusyThread busy;
    for (int round = 0; round < kRounds; ++round) {
        std::stop_source stop;
        std::thread consumer([&] { wait(stop.get_token()); });
        waiting();
        stop.request_stop();
        consumer.join();
    }
}

TEST(InputStop, ASleepingConsumerWakesOnEveryStop) {
    CSerialPort port;
    ASSERT_TRUE(port.Init(1024));
    StopRounds([&](std::stop_token stop) { port.WaitForInput(stop); }, [] {});
}

// The consumer's stop ends its wait from the stopping thread, inside the device's call that
// clears the mask, while the consumer goes on out of its wait.
TEST(InputStop, AConsumerWatchingATakenLineWakesOnEveryStop) {
    auto device = std::make_unique<SilentDevice>();
    SilentDevice& line = *device;
    CSerialPort port(std::move(device));
    ASSERT_TRUE(port.Init(1024));
    ASSERT_TRUE(port.Open("silent", 115200)) << port.ErrorText();
    // While the line is taken the reader stands aside: the one thread waiting on the line is
    // the consumer.
    std::mutex mutex;
    std::condition_variable changed;
    bool bTaken = false;
    StopRounds(
        [&](std::stop_token stop) {
            port.TakeOverLine();
            {
                std::lock_guard lock(mutex);
                bTaken = true;
            }
            changed.notify_all();
            port.WaitForInput(stop);
            port.HandBackLine();
        },
        [&] {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return bTaken; });
            bTaken = false;
            lock.unlock();
            line.AwaitWaiter();
        });
    EXPECT_TRUE(port.Close());
}

}  // namespace
