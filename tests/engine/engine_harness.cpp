/*
 * Runs a transfer engine against a simulated remote end and judges the notifications its jobs
 * post. The harness polls its dispatcher until a command byte starts a job and counts that job;
 * WaitUntilIdle later matches the count against the recorded end posts. Clock readings have to be
 * in place before the job that uses them. ExpectTransferPosts reads a finished recording, so the
 * job must have ended first.
 */
#include "tests/engine/engine_harness.h"

#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    m_oldSoftLimit = limit.rlim_cur;
    // Lowers the soft limit and keeps the hard one, so the destructor can raise it again without
    // privilege. The limit holds for the whole process, worker threads included.
    limit.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = m_oldSoftLimit;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

EngineHarness::EngineHarness(WorkingDirectory* directory)
    : engine(&line.ProgramEnd(), directory), remote(line.RemoteEnd(), kWaitLimit) {
    engine.m_hWndNotify = &target;
}

bool EngineHarness::DispatchCommandByte() {
    const bool started = WaitUntil(
        [this] { return m_dispatch.Dispatch() == CCommandDispatch::Outcome::kJobStarted; });
    m_jobsDispatched += started ? 1 : 0;
    return started;
}

bool EngineHarness::WaitUntilIdle() {
    return WaitUntil([this] {
        if (engine.m_pJob.load() != nullptr) {
            return false;
        }
        // Posts pile up over the harness's life, so after a second dispatch one end post is not
        // enough: two jobs need two.
        std::size_t ended = 0;
        for (const Posted& p : target.Posts()) {
            ended += p.msg == WM_ENGINE_JOB_ENDED ? 1 : 0;
        }
        return ended >= m_jobsDispatched;
    });
}

void EngineHarness::SetClockReadings(std::vector<std::int64_t> readings) {
    // Copies of the callable share this counter, so they continue one sequence. {0, 61000} gives
    // 0, 61000, 61000; an empty list would make size() - 1 wrap round.
    auto calls = std::make_shared<std::atomic<std::size_t>>(0);
    engine.SetClock([readings = std::move(readings), calls] {
        const std::size_t call = (*calls)++;
        return readings[std::min(call, readings.size() - 1)];
    });
}

int ProgressOfSector(int sectorNumber) {
    // Within a track the order is reversed: sector 200 is 12 × 16 + 8 and gives 192 + 15 - 8 =
    // 199.
    return (sectorNumber / 16) * 16 + 15 - sectorNumber % 16;
}

std::vector<std::uint32_t> Messages(const std::vector<Posted>& posts) {
    std::vector<std::uint32_t> messages;
    for (const Posted& p : posts) {
        messages.push_back(p.msg);
    }
    return messages;
}

void ExpectTransferPosts(const std::vector<Posted>& posts, std::uint32_t start,
                         const std::string& name, int badHeaders, const std::vector<int>& badCrcs,
                         int lastProgress, std::uint32_t done, const std::string& summary) {
    ASSERT_GE(posts.size(), 3u);
    EXPECT_EQ(posts.front().msg, start);
    EXPECT_EQ(posts.front().text, name);
    EXPECT_EQ(posts.back().msg, WM_ENGINE_JOB_ENDED);
    const Posted& donePost = posts[posts.size() - 2];
    EXPECT_EQ(donePost.msg, done);
    EXPECT_EQ(donePost.text, summary);

    std::size_t at = 1;
    for (int k = 0; k < badHeaders; ++k, ++at) {
        ASSERT_LT(at, posts.size());
        EXPECT_EQ(posts[at].msg, WM_ENGINE_BAD_HEADER) << "post " << at;
    }
    std::vector<int> seenBadCrcs;
    int nextProgress = 0;
    // Stops short of the last two posts, checked above. A bad checksum leaves nextProgress alone,
    // so a sector reported twice is held against the same value.
    for (; at + 2 < posts.size(); ++at) {
        const Posted& p = posts[at];
        if (p.msg == WM_ENGINE_BAD_CRC) {
            seenBadCrcs.push_back(static_cast<int>(p.lParam));
            EXPECT_EQ(ProgressOfSector(static_cast<int>(p.lParam)), nextProgress)
                << "bad checksum of sector " << p.lParam << " not just before its progress";
            continue;
        }
        ASSERT_EQ(p.msg, WM_ENGINE_PROGRESS) << "post " << at << ": " << NotificationName(p.msg);
        EXPECT_EQ(static_cast<int>(p.lParam), nextProgress);
        ++nextProgress;
    }
    EXPECT_EQ(nextProgress, lastProgress + 1);
    EXPECT_EQ(seenBadCrcs, badCrcs);
}
