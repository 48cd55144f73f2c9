#pragma once
// What the engine suites share: a temporary directory, an engine on an in-memory line with a
// recording notification target and the remote-client emulator at the other end, and checks
// of the notification sequences the image jobs post.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "engine/command_dispatch.h"
#include "engine/transfer_engine.h"
#include "platform/posix/directory.h"
#include "tests/support/memory_line.h"
#include "tests/support/random_image.h"
#include "tests/support/recording_target.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tools/remote_client.h"

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::chrono::seconds kWaitLimit{30};

// Limits the size of the files this process writes; restores the limit when it goes. A write
// past the limit ends the process with SIGXFSZ unless the program ignores that signal.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    std::uint64_t m_oldSoftLimit;
};

Bytes Text(const std::string& s);

// An engine working in `directory` over an in-memory line, its notifications recorded.
class EngineHarness {
public:
    explicit EngineHarness(WorkingDirectory* directory);

    // Runs the remote side on its own thread and, as the window does, dispatches the command it
    // sends to the idle engine. Returns what the remote side returned.
    template <class RemoteSide>
    auto Exchange(RemoteSide remoteSide) -> decltype(remoteSide()) {
        auto remote = std::async(std::launch::async, remoteSide);
        EXPECT_TRUE(DispatchCommandByte()) << "the remote side sent no command byte";
        if (remote.wait_for(kWaitLimit * 2) != std::future_status::ready) {
            ADD_FAILURE() << "the remote side did not finish; resetting the engine";
            engine.Reset();
        }
        return remote.get();
    }

    FetchResult Fetch(const FetchRequest& request) {
        return Exchange([&] { return remote.FetchImage(request); });
    }
    SendResult Send(const SendRequest& request) {
        return Exchange([&] { return remote.SendImage(request); });
    }
    ListingResult List(const ListingRequest& request = {}) {
        return Exchange([&] { return remote.RequestListing(request); });
    }

    // Waits until the slot is clear and every job this harness dispatched has posted its
    // WM_ENGINE_JOB_ENDED, so that the posts are complete.
    bool WaitUntilIdle();

    // A clock that gives these readings (milliseconds) in turn, then the last one again.
    void SetClockReadings(std::vector<std::int64_t> readings);

    MemoryLine line;
    RecordingTarget target;
    CTransferEngine engine;
    RemoteClient remote;

private:
    bool DispatchCommandByte();

    CCommandDispatch m_dispatch{&engine, &line.ProgramEnd()};
    std::size_t m_jobsDispatched = 0;
};

// The progress value of a sector number (absolute track × 16 + sector).
int ProgressOfSector(int sectorNumber);

// Checks an image job's posts: `start`, then `badHeaders` stray-byte reports, then progress
// 0, 1, ... `lastProgress` with exactly the bad-checksum reports `badCrcs` (sector numbers, in
// order) each just before its sector's progress, then `done` carrying `summary`, then the
// worker's WM_ENGINE_JOB_ENDED.
void ExpectTransferPosts(const std::vector<Posted>& posts, std::uint32_t start,
                         const std::string& name, int badHeaders, const std::vector<int>& badCrcs,
                         int lastProgress, std::uint32_t done, const std::string& summary);

std::vector<std::uint32_t> Messages(const std::vector<Posted>& posts);
