#include <gtest/gtest.h>

#include <future>

#include "tests/engine/engine_harness.h"

namespace {

using namespace std::chrono_literals;
using Job = CTransferEngine::TransferJob;

// A listing source whose search never ends on its own, so a running 'D' job can be caught.
class EndlessDirectory : public CPosixDirectory {
public:
    using CPosixDirectory::CPosixDirectory;
    std::string FullPath() override { return "X"; }
    std::vector<std::string> Entries() override { return std::vector<std::string>(100000, "N"); }
};

TEST(DispatchTest, CommandLettersSelectJobsIgnoringBitSeven) {
    struct Case {
        std::uint8_t command;
        Job job;
    };
    const std::vector<Case> cases = {
        {0x44, &CTransferEngine::ListDirectory}, {0xC4, &CTransferEngine::ListDirectory},
        {0x52, &CTransferEngine::SendImage},     {0xD2, &CTransferEngine::SendImage},
        {0x53, &CTransferEngine::ReceiveImage},  {0xD3, &CTransferEngine::ReceiveImage},
    };
    for (const Case& c : cases) {
        MemoryLine line;
        CTransferEngine engine(&line.ProgramEnd());
        // With the worker ended the slot keeps what the command put there.
        engine.Stop(true);
        EXPECT_TRUE(engine.OnCommandByte(c.command)) << int(c.command);
        const Job* slot = engine.m_pJob.load();
        ASSERT_NE(slot, nullptr) << int(c.command);
        EXPECT_TRUE(*slot == c.job) << int(c.command);
    }
}

TEST(DispatchTest, OtherBytesAreDroppedWithoutAnswer) {
    MemoryLine line;
    CTransferEngine engine(&line.ProgramEnd());
    for (std::uint8_t command : {0x64, 0x00, 0x7F, 0x72, 0x73, 0x45, 0xFF}) {
        EXPECT_FALSE(engine.OnCommandByte(command)) << int(command);
        EXPECT_EQ(engine.m_pJob.load(), nullptr) << int(command);
    }
    std::uint8_t b = 0;
    EXPECT_FALSE(line.RemoteEnd().Receive(&b, 50ms));
}

TEST(DispatchTest, HighBitListingCommandRunsTheListing) {
    TempDir dir;
    CPosixDirectory directory(dir.Path());
    EngineHarness harness(&directory);
    ListingRequest request;
    request.commandByte = 0xC4;
    const ListingResult result = harness.List(request);
    EXPECT_EQ(result.outcome, RemoteOutcome::kCompleted) << result.error;
    EXPECT_TRUE(result.ended);
    EXPECT_TRUE(harness.WaitUntilIdle());
}

TEST(WorkerTest, ReadByteTakesNothingOnceStopped) {
    MemoryLine line;
    CTransferEngine engine(&line.ProgramEnd());
    const Bytes waiting = {0x41, 0x42};
    line.RemoteEnd().Send(waiting.data(), waiting.size());
    EXPECT_EQ(engine.ReadByte(), 0x41);
    engine.Stop(true);
    EXPECT_EQ(engine.ReadByte(), 0x00);
    EXPECT_EQ(line.PendingForProgram(), 1u);
}

TEST(WorkerTest, ResetWhileIdleStartsAFreshWorker) {
    TempDir dir;
    CPosixDirectory directory(dir.Path());
    EngineHarness harness(&directory);
    harness.engine.Reset();
    EXPECT_EQ(harness.engine.m_pJob.load(), nullptr);
    EXPECT_NE(harness.engine.m_pThread.load(), nullptr);
    EXPECT_EQ(harness.engine.m_bRunning.load(), 1);
    // The new worker runs the next command.
    EXPECT_TRUE(harness.List().ended);
}

TEST(WorkerTest, ResetDuringAJobEndsItAndTheNextCommandRuns) {
    EndlessDirectory directory;
    EngineHarness harness(&directory);
    ASSERT_TRUE(harness.engine.OnCommandByte('D'));
    // The job is under way once the listing has started coming.
    std::uint8_t b = 0;
    ASSERT_TRUE(harness.line.RemoteEnd().Receive(&b, kWaitLimit));
    EXPECT_NE(harness.engine.m_pJob.load(), nullptr);

    harness.engine.Reset();
    EXPECT_EQ(harness.engine.m_pJob.load(), nullptr);
    EXPECT_NE(harness.engine.m_pThread.load(), nullptr);
    // The stopped listing still closed with its end pair.
    const Bytes rest = harness.remote.Drain(100ms);
    ASSERT_GE(rest.size(), 2u);
    EXPECT_EQ(Bytes(rest.end() - 2, rest.end()), (Bytes{0x00, 0x00}));

    // The next command is a 'R' for a missing file: refused with 0x1A.
    FetchRequest request;
    request.name.bytes = "NONE.DSK";
    const FetchResult result = harness.Fetch(request);
    EXPECT_EQ(result.status, std::optional<std::uint8_t>(0x1A));
    EXPECT_TRUE(harness.WaitUntilIdle());
}

TEST(WorkerTest, StopRightAfterACommandDoesNotRunTheJob) {
    TempDir dir;
    CPosixDirectory directory(dir.Path());
    EngineHarness harness(&directory);
    ASSERT_TRUE(harness.engine.OnCommandByte('D'));
    harness.engine.Stop(true);
    EXPECT_EQ(harness.engine.m_pThread.load(), nullptr);
    // Either the stop overtook the wake: the job never ran, stays in the slot and nothing was
    // sent or posted. Or the worker woke first: the listing ran, as far as it got before the
    // stop, closed with its end pair, and the worker posted that the job ended.
    const Bytes sent = harness.remote.Drain(100ms);
    if (harness.engine.m_pJob.load() != nullptr) {
        EXPECT_TRUE(sent.empty());
        EXPECT_TRUE(harness.target.Posts().empty());
    } else {
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(Bytes(sent.end() - 2, sent.end()), (Bytes{0x00, 0x00}));
        EXPECT_EQ(Messages(harness.target.Posts()),
                  std::vector<std::uint32_t>{WM_ENGINE_JOB_ENDED});
    }
    harness.engine.Start();
    EXPECT_EQ(harness.engine.m_pJob.load(), nullptr);
    EXPECT_TRUE(harness.List().ended);
}

TEST(WorkerTest, DestroyingTheEngineDuringAJobEndsTheJob) {
    EndlessDirectory directory;
    MemoryLine line;
    auto engine = std::make_unique<CTransferEngine>(&line.ProgramEnd(), &directory);
    ASSERT_TRUE(engine->OnCommandByte('D'));
    std::uint8_t b = 0;
    ASSERT_TRUE(line.RemoteEnd().Receive(&b, kWaitLimit));
    auto destroying = std::async(std::launch::async, [&] { engine.reset(); });
    ASSERT_EQ(destroying.wait_for(kWaitLimit), std::future_status::ready);
    // Nothing is written after the worker has gone: the stream ends with the end pair.
    Bytes rest;
    while (line.RemoteEnd().Receive(&b, 10ms)) {
        rest.push_back(b);
    }
    ASSERT_GE(rest.size(), 2u);
    EXPECT_EQ(Bytes(rest.end() - 2, rest.end()), (Bytes{0x00, 0x00}));
}

}  // namespace
