// How the engine waits for the line and writes to it: a job that waits for the remote machine
// sleeps on the port instead of looking at the queue again and again, a stop wakes it, and
// what a job writes between two reads leaves in one write.

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "tests/engine/engine_harness.h"

namespace {

using namespace std::chrono_literals;

// The program end of an in-memory line that counts the engine's looks at the queue, its
// writes, and the waits under way.
class WatchedPort : public BytePort {
public:
    explicit WatchedPort(BytePort& inner) : m_inner(inner) {}

    bool ReadByte(std::uint8_t* pb) override {
        ++looks;
        return m_inner.ReadByte(pb);
    }
    void WaitForInput(std::stop_token stop) override {
        ++sleeping;
        m_inner.WaitForInput(stop);
        --sleeping;
    }
    bool Write(const std::uint8_t* pBytes, std::uint32_t nCount) override {
        ++writes;
        return m_inner.Write(pBytes, nCount);
    }
    bool Flush() override { return m_inner.Flush(); }
    void ExpectInput(const ExpectedStream& stream) override {
        ++expectations;
        lastExpectedBytes = stream.nBytes;
        m_inner.ExpectInput(stream);
    }

    std::atomic<int> looks{0};
    std::atomic<int> expectations{0};
    std::atomic<std::uint32_t> lastExpectedBytes{0};
    std::atomic<int> sleeping{0};
    std::atomic<int> writes{0};

private:
    BytePort& m_inner;
};

class LineWaitTest : public testing::Test {
protected:
    LineWaitTest() { engine.m_hWndNotify = &target; }

    // Starts a job that waits for the file name and returns once it sleeps on the port.
    bool StartJobThatWaits(std::uint8_t command) {
        EXPECT_TRUE(engine.OnCommandByte(command));
        return WaitUntil([this] { return port.sleeping.load() == 1; }, kWaitLimit);
    }
    bool WaitUntilIdle() {
        return WaitUntil([this] { return engine.m_pJob.load() == nullptr; }, kWaitLimit);
    }

    TempDir dir;
    CPosixDirectory directory{dir.Path()};
    MemoryLine line;
    WatchedPort port{line.ProgramEnd()};
    RecordingTarget target;
    CTransferEngine engine{&port, &directory};
};

// A spinning wait would look at the empty queue without end and never sleep.
TEST_F(LineWaitTest, AWaitingJobSleepsAndABytesArrivalWakesIt) {
    ASSERT_TRUE(StartJobThatWaits('R'));
    EXPECT_LE(port.looks.load(), 2);

    const Bytes name = Text(std::string("NONE.DSK") + '\0');
    line.RemoteEnd().Send(name.data(), name.size());
    std::uint8_t status = 0;
    ASSERT_TRUE(line.RemoteEnd().Receive(&status, kWaitLimit));
    EXPECT_EQ(status, 0x1A);
    EXPECT_TRUE(WaitUntilIdle());
}

TEST_F(LineWaitTest, StopResetAndDestructionEndASleepingRead) {
    enum class Action { kStop, kReset, kDestroy };
    for (const Action action : {Action::kStop, Action::kReset, Action::kDestroy}) {
        SCOPED_TRACE(static_cast<int>(action));
        MemoryLine line;
        WatchedPort port(line.ProgramEnd());
        RecordingTarget target;
        auto engine = std::make_unique<CTransferEngine>(&port, &directory);
        engine->m_hWndNotify = &target;
        ASSERT_TRUE(engine->OnCommandByte('S'));
        ASSERT_TRUE(WaitUntil([&] { return port.sleeping.load() == 1; }, kWaitLimit));

        // The stop is asked for from another thread; the bounded wait fails a sleep that
        // nothing ends.
        auto stopping = std::async(std::launch::async, [&] {
            switch (action) {
                case Action::kStop:
                    engine->Stop(true);
                    break;
                case Action::kReset:
                    engine->Reset();
                    break;
                case Action::kDestroy:
                    engine.reset();
                    break;
            }
        });
        ASSERT_EQ(stopping.wait_for(kWaitLimit), std::future_status::ready);
        EXPECT_EQ(port.sleeping.load(), 0);
        if (action == Action::kReset) {
            EXPECT_EQ(engine->m_pJob.load(), nullptr);
            EXPECT_NE(engine->m_pThread.load(), nullptr);
        }
        // The stopped job read an empty name and took nothing after the stop.
        const Bytes queued = {'X'};
        line.RemoteEnd().Send(queued.data(), queued.size());
        EXPECT_EQ(line.PendingForProgram(), 1u);
    }
}

// The bytes of a packet, a status byte and a listing page each go in one write.
TEST_F(LineWaitTest, EachPacketAndEachAnswerLeavesInOneWrite) {
    const Bytes image = RandomImage(11);
    dir.WriteFile("GAME.DSK", image);
    RemoteClient remote(line.RemoteEnd(), kWaitLimit);
    const auto exchange = [&](auto remoteSide) {
        auto remoteResult = std::async(std::launch::async, remoteSide);
        std::uint8_t command = 0;
        EXPECT_TRUE(WaitUntil([&] { return line.ProgramEnd().ReadByte(&command); }));
        engine.OnCommandByte(command);
        auto result = remoteResult.get();
        EXPECT_TRUE(WaitUntilIdle());
        return result;
    };

    FetchRequest fetch;
    fetch.name = {"GAME.DSK"};
    const FetchResult fetched = exchange([&] { return remote.FetchImage(fetch); });
    ASSERT_EQ(fetched.outcome, RemoteOutcome::kCompleted) << fetched.error;
    EXPECT_TRUE(fetched.image == image);
    // The status byte, then one write for each of the 560 packets.
    EXPECT_EQ(port.writes.exchange(0), 1 + 560);

    SendRequest send;
    send.name = {"COPY.DSK"};
    send.image = image;
    send.corruptSectors = {5};
    const SendResult sent = exchange([&] { return remote.SendImage(send); });
    ASSERT_EQ(sent.outcome, RemoteOutcome::kCompleted) << sent.error;
    // The status byte, one ACK for each sector and one NAK for the damaged packet.
    EXPECT_EQ(port.writes.exchange(0), 1 + 560 + 1);
    // Each of the 561 packets was announced, and the job withdrew the last announcement.
    EXPECT_GE(port.expectations.load(), 561 + 1);
    EXPECT_EQ(port.lastExpectedBytes.load(), 0u);

    const ListingResult listed = exchange([&] { return remote.RequestListing(); });
    ASSERT_EQ(listed.outcome, RemoteOutcome::kCompleted) << listed.error;
    EXPECT_EQ(port.writes.exchange(0), 1);
}

}  // namespace
