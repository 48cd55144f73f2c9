// The one rule that hands command bytes from the receive queue to the engine.

#include <gtest/gtest.h>

#include <future>

#include "engine/command_dispatch.h"
#include "tests/engine/engine_harness.h"

namespace {

using namespace std::chrono_literals;
using Job = CTransferEngine::TransferJob;
using Outcome = CCommandDispatch::Outcome;

TEST(CommandDispatchTest, TakesBytesUpToTheFirstCommandAndLeavesTheRestForTheJob) {
    struct Case {
        const char* what;
        std::string queued;
        bool jobAlreadySet;
        Outcome outcome;
        std::optional<Job> job;
        std::size_t left;
    };
    const std::vector<Case> cases = {
        {"empty queue", "", false, Outcome::kNothingTaken, std::nullopt, 0},
        {"stray bytes only", std::string("x\x15\x00\xff", 4), false, Outcome::kBytesDropped,
         std::nullopt, 0},
        {"a command alone", "D", false, Outcome::kJobStarted, &CTransferEngine::ListDirectory, 0},
        {"stray bytes before a command", "xd\x06R", false, Outcome::kJobStarted,
         &CTransferEngine::SendImage, 0},
        {"the name after the command stays", std::string("\x15SNEW\0", 6), false,
         Outcome::kJobStarted, &CTransferEngine::ReceiveImage, 4},
        {"a second command stays", "DR", false, Outcome::kJobStarted,
         &CTransferEngine::ListDirectory, 1},
        {"bit seven ignored", "\xd2GAME", false, Outcome::kJobStarted, &CTransferEngine::SendImage,
         4},
        {"a job is set: the queue is the job's", "xS", true, Outcome::kNothingTaken,
         &CTransferEngine::ReceiveImage, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryLine line;
        CTransferEngine engine(&line.ProgramEnd());
        // With the worker ended no job runs, so the slot and the queue show what was taken.
        engine.Stop(true);
        if (c.jobAlreadySet) {
            ASSERT_TRUE(engine.OnCommandByte('S'));
        }
        line.RemoteEnd().Send(reinterpret_cast<const std::uint8_t*>(c.queued.data()),
                              c.queued.size());
        CCommandDispatch dispatch(&engine, &line.ProgramEnd());

        EXPECT_EQ(dispatch.Dispatch(), c.outcome);
        const Job* slot = engine.m_pJob.load();
        ASSERT_EQ(slot != nullptr, c.job.has_value());
        if (slot != nullptr) {
            EXPECT_TRUE(*slot == *c.job);
        }
        EXPECT_EQ(line.PendingForProgram(), c.left);
        std::uint8_t b = 0;
        EXPECT_FALSE(line.RemoteEnd().Receive(&b, 0ms)) << "nothing is answered by the dispatch";
    }
}

// A working directory whose opening for reading waits until the test lets it go on, so that a
// running 'R' job can be held after it has read its last byte and before its slot is cleared.
class GatedDirectory : public CPosixDirectory {
public:
    using CPosixDirectory::CPosixDirectory;
    CImageFile OpenForReading(const std::string& name) override {
        m_entered.set_value();
        m_release.get_future().wait();
        return CPosixDirectory::OpenForReading(name);
    }
    std::promise<void> m_entered;
    std::promise<void> m_release;
};

// Records, for each job-ended notice, whether the job slot was already clear when it came.
class SlotWatchingTarget : public NotifyTarget {
public:
    SlotWatchingTarget(CTransferEngine& engine, RecordingTarget& record)
        : m_engine(engine), m_record(record) {}
    void Post(std::uint32_t msg, std::uintptr_t lParam) override {
        if (msg == WM_ENGINE_JOB_ENDED) {
            m_slotClearAtJobEnd.push_back(m_engine.m_pJob.load() == nullptr);
        }
        m_record.Post(msg, lParam);
    }
    std::vector<bool> m_slotClearAtJobEnd;  // read only once the worker has ended

private:
    CTransferEngine& m_engine;
    RecordingTarget& m_record;
};

// The command that arrives while a job is finishing: the notice of its bytes finds the slot
// set and takes nothing; the worker's notice after the slot is clear answers it.
TEST(CommandDispatchTest, ACommandQueuedWhileAJobFinishesIsAnsweredWhenTheJobEnds) {
    TempDir dir;
    GatedDirectory directory(dir.Path());
    EngineHarness harness(&directory);
    SlotWatchingTarget watching(harness.engine, harness.target);
    harness.engine.m_hWndNotify = &watching;
    CCommandDispatch dispatch(&harness.engine, &harness.line.ProgramEnd());

    harness.remote.SendBytes(Text(std::string("RNONE.DSK\0", 10)));
    ASSERT_EQ(dispatch.Dispatch(), Outcome::kJobStarted);
    auto entered = directory.m_entered.get_future();
    ASSERT_EQ(entered.wait_for(kWaitLimit), std::future_status::ready);

    // The job has read its name and is about to refuse the fetch; the listing request comes.
    harness.remote.SendBytes(Text("D"));
    EXPECT_EQ(dispatch.Dispatch(), Outcome::kNothingTaken);
    EXPECT_EQ(harness.line.PendingForProgram(), 1u);

    directory.m_release.set_value();
    ASSERT_TRUE(harness.target.WaitFor(WM_ENGINE_JOB_ENDED));
    EXPECT_EQ(dispatch.Dispatch(), Outcome::kJobStarted);

    std::uint8_t status = 0;
    ASSERT_TRUE(harness.remote.ReadByte(&status));
    EXPECT_EQ(status, 0x1A);
    const ListingResult listing = harness.remote.ReadListing();
    EXPECT_EQ(listing.outcome, RemoteOutcome::kCompleted) << listing.error;
    EXPECT_TRUE(listing.ended);

    harness.engine.Stop(true);
    EXPECT_EQ(watching.m_slotClearAtJobEnd, (std::vector<bool>{true, true}))
        << "each job-ended notice comes after its slot is clear";
}

// A wake that runs no job (the slot was empty, as after a stop) posts no job-ended notice.
TEST(CommandDispatchTest, OnlyAJobThatRanEndsWithANotice) {
    MemoryLine line;
    RecordingTarget target;
    CTransferEngine engine(&line.ProgramEnd());
    engine.m_hWndNotify = &target;
    engine.Reset();
    engine.Stop(true);
    EXPECT_TRUE(target.Posts().empty());
}

}  // namespace
