/*
 * Drives whole image transfers in both directions through a directory on disk and compares the
 * bytes that arrive, the status the remote end sees and the exact sequence of posts. Each test
 * builds a temporary directory, a directory object on it and then a harness, and sets the clock
 * before the transfer because the summaries quote time and rate. The posts are read once the job
 * has ended, after WaitUntilIdle or Reset. Subclasses of the directory bring about short reads and
 * failing writes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/protocol.h"
#include "platform/entry_names.h"
#include "tests/engine/engine_harness.h"

namespace {

using namespace std::chrono_literals;
using Point = RemoteStop::Point;

// An image is 560 sectors of 256 bytes, 143360 in all, and progress counts from 0.
constexpr int kLastProgress = 559;

struct FetchCase {
    const char* what;
    std::string fileName;  // as stored in the directory
    RemoteName name;       // as the remote machine sends it
    std::vector<std::uint8_t> strayBytes;
    std::vector<RemoteRefusal> refusals;
    std::uint8_t transferStatus;
    // Stray bytes reported one by one before the first progress. The zero after a 14-character
    // name counts as one too, so that case expects 1 although its strayBytes is empty.
    int badHeaders;
    std::vector<int> badCrcs;  // in the order the engine meets them
    std::string summary;
};

// Refusals are looked up by sector, not by their place in the list: 559 is listed before 112, yet
// the reports come as 0, 0, 112, 559, at progress 15, 15, 127 and 544. Sector 0 is refused twice
// and so reported twice, while its progress is posted once.
TEST(ImageExchangeTest, FetchSendsTheImageByteForByte) {
    const std::vector<FetchCase> cases = {
        {"plain",
         "GAME.DSK",
         {"GAME.DSK"},
         {},
         {},
         0x00,
         0,
         {},
         "GAME.DSK sent successfully in 2:05 (1146 cps)."},
        {"refusals and stray bytes",
         "GAME.DSK",
         {"GAME.DSK"},
         {0x41, 0x15, 0x00},
         {{0, 0, 0x15}, {0, 1, 'X'}, {559, 0, 0x15}, {112, 0, 0x00}},
         0x00,
         3,
         {0, 0, 112, 559},
         "GAME.DSK sent successfully in 2:05 (1146 cps)."},
        {"14 characters and zero, remote errors",
         "FOURTEEN.CHARS",
         {"FOURTEEN.CHARS", true},
         {},
         {},
         0x01,
         1,
         {},
         "FOURTEEN.CHARS sent WITH ERRORS in 2:05 (1146 cps)."},
        {"name in other case",
         "game.dsk",
         {"GAME.DSK"},
         {},
         {},
         0x00,
         0,
         {},
         "GAME.DSK sent successfully in 2:05 (1146 cps)."},
    };
    for (const FetchCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Bytes image = RandomImage(7);
        dir.WriteFile(c.fileName, image);
        CPosixDirectory directory(dir.Path());
        EngineHarness harness(&directory);
        // The readings lie 125000 ms apart: 2:05, and 143360 × 1000 / 125000 = 1146 cps with the
        // fraction dropped.
        harness.SetClockReadings({1000000, 1125000});

        FetchRequest request;
        request.name = c.name;
        request.strayBytes = c.strayBytes;
        request.refusals = c.refusals;
        request.transferStatus = c.transferStatus;
        const FetchResult result = harness.Fetch(request);
        ASSERT_EQ(result.outcome, RemoteOutcome::kCompleted) << result.error;
        ASSERT_TRUE(harness.WaitUntilIdle());
        // This is the engine's answer to the request, so 0x00 is expected even where the remote
        // end closes with transferStatus 0x01; that one changes the summary instead.
        EXPECT_EQ(result.status, std::optional<std::uint8_t>(0x00));
        EXPECT_TRUE(result.image == image) << "the image arrived changed";
        EXPECT_EQ(result.refusalsMade, static_cast<int>(c.refusals.size()));
        EXPECT_EQ(result.nonCanonicalPackets, 0);
        // The posts carry the name as the remote end sent it: the file stored as game.dsk is
        // announced as GAME.DSK.
        ExpectTransferPosts(harness.target.Posts(), WM_ENGINE_SENDING, c.name.bytes, c.badHeaders,
                            c.badCrcs, kLastProgress, WM_ENGINE_SEND_DONE, c.summary);
    }
}

struct ReceiveCase {
    const char* what;
    RemoteName name;
    std::vector<std::uint8_t> strayBytes;
    // Each entry costs one NAK, which naksReceived is checked against. The order here is free;
    // badCrcs holds the same sectors in transfer order, so {559, 0, 200} becomes {0, 200, 559}, at
    // progress 15, 199 and 544.
    std::vector<int> corruptSectors;
    std::uint8_t transferStatus;
    int badHeaders;
    std::vector<int> badCrcs;
    std::string summary;
};

TEST(ImageExchangeTest, ReceiveStoresTheImageByteForByte) {
    const std::vector<ReceiveCase> cases = {
        {"plain, within the first second",
         {"NEW.DSK"},
         {},
         {},
         0x00,
         0,
         {},
         "NEW.DSK received successfully in 0:00 (143360000 cps)."},
        {"damaged packets and stray bytes",
         {"NEW.DSK"},
         {0x15, 0x41},
         {559, 0, 200},
         0x00,
         2,
         {0, 200, 559},
         "NEW.DSK received successfully in 0:00 (143360000 cps)."},
        {"14 characters without zero, remote errors",
         {"ABCDEFGHIJ.DSK", false},
         {},
         {},
         0x05,
         0,
         {},
         "ABCDEFGHIJ.DSK received WITH ERRORS in 0:00 (143360000 cps)."},
    };
    for (const ReceiveCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        CPosixDirectory directory(dir.Path());
        EngineHarness harness(&directory);
        // A single reading makes the elapsed time 0 ms. The summary is then expected to quote the
        // rate of 1 ms, 143360 × 1000 = 143360000 cps, rather than divide by zero.
        harness.SetClockReadings({42});

        SendRequest request;
        request.name = c.name;
        request.image = RandomImage(11);
        request.strayBytes = c.strayBytes;
        request.corruptSectors = c.corruptSectors;
        request.transferStatus = c.transferStatus;
        const SendResult result = harness.Send(request);
        ASSERT_EQ(result.outcome, RemoteOutcome::kCompleted) << result.error;
        ASSERT_TRUE(harness.WaitUntilIdle());
        EXPECT_EQ(result.status, std::optional<std::uint8_t>(0x00));
        EXPECT_EQ(result.naksReceived, static_cast<int>(c.corruptSectors.size()));
        // Only a success leaves the file; anything less leaves nothing.
        if (c.summary.find("successfully") != std::string::npos) {
            EXPECT_TRUE(dir.ReadFile(c.name.bytes) == request.image) << "the file differs";
        } else {
            // The streamed text is evaluated when the check fails, so front() is not called on an
            // empty list.
            EXPECT_TRUE(dir.Names().empty()) << dir.Names().front();
        }
        ExpectTransferPosts(harness.target.Posts(), WM_ENGINE_RECEIVING, c.name.bytes, c.badHeaders,
                            c.badCrcs, kLastProgress, WM_ENGINE_RECEIVE_DONE, c.summary);
    }
}

struct AbortCase {
    const char* what;
    char command;
    RemoteStop stop;
    int lastProgress;  // -1: none
};

// The remote end falls silent at a chosen point, which leaves the engine in one particular wait
// for Reset to break. Progress counts from 0, so a stop after 300 sectors expects 299. Chunks are
// 112 sectors long, so packet 229 belongs to chunk 2, which begins at 224; it arrives in part and
// 228 stays the last progress.
TEST(ImageExchangeTest, ResetInEveryWaitAbortsTheTransfer) {
    const std::vector<AbortCase> cases = {
        {"R, waiting for the ACK", 'R', {Point::kBeforeAck}, -1},
        {"R, waiting for an answer", 'R', {Point::kAfterSectors, 300}, 299},
        {"R, waiting for the transfer status", 'R', {Point::kBeforeTransferStatus}, 559},
        {"S, waiting for the ACK", 'S', {Point::kBeforeAck}, -1},
        {"S, waiting for a packet", 'S', {Point::kAfterSectors, 100}, 99},
        {"S, inside a packet of chunk 2", 'S', {Point::kInsideSector, 229, 10}, 228},
        {"S, waiting for the transfer status", 'S', {Point::kBeforeTransferStatus}, 559},
    };
    for (const AbortCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Bytes image = RandomImage(3);
        dir.WriteFile("GAME.DSK", image);
        CPosixDirectory directory(dir.Path());
        EngineHarness harness(&directory);
        harness.SetClockReadings({0, 61000});

        ImageExchangeResult result;
        if (c.command == 'R') {
            FetchRequest request;
            request.name.bytes = "GAME.DSK";
            request.stop = c.stop;
            result = harness.Fetch(request);
        } else {
            SendRequest request;
            request.name.bytes = "NEW.DSK";
            request.image = image;
            request.stop = c.stop;
            result = harness.Send(request);
        }
        ASSERT_EQ(result.outcome, RemoteOutcome::kStopped) << result.error;
        // Let the engine reach the wait: its last progress is out and the line is drained.
        ASSERT_TRUE(WaitUntil([&] {
            const std::vector<Posted> posts = harness.target.Posts();
            // With -1 there is no progress to wait for, and the drained line alone decides; the
            // test for it comes first so that posts.back() is not evaluated then.
            const bool progressed =
                c.lastProgress < 0 || (posts.back().msg == WM_ENGINE_PROGRESS &&
                                       static_cast<int>(posts.back().lParam) == c.lastProgress);
            return progressed && harness.line.PendingForProgram() == 0;
        }));
        // A packet sent before the stop may still be on its way; it is not looked at.
        harness.remote.Drain(100ms);
        // Reset has to return with the slot clear and the posts complete, since they are compared
        // below without a call to WaitUntilIdle.
        harness.engine.Reset();
        EXPECT_EQ(harness.engine.m_pJob.load(), nullptr);
        EXPECT_TRUE(harness.remote.Drain(20ms).empty()) << "nothing is sent after a stop";

        const bool send = c.command == 'R';
        const std::string name = send ? "GAME.DSK" : "NEW.DSK";
        // The rate counts the sectors that crossed before the stop.
        const int cps = (c.lastProgress + 1) * protocol::kSectorBytes * 1000 / 61000;
        // The readings 0 and 61000 give 1:01. After 300 sectors the rate is 300 × 256 × 1000 /
        // 61000 = 1259 cps; with lastProgress -1 it is 0.
        const std::string summary = name + (send ? " send" : " receive") + " ABORTED after 1:01 (" +
                                    std::to_string(cps) + " cps).";
        ExpectTransferPosts(harness.target.Posts(), send ? WM_ENGINE_SENDING : WM_ENGINE_RECEIVING,
                            name, 0, {}, c.lastProgress,
                            send ? WM_ENGINE_SEND_DONE : WM_ENGINE_RECEIVE_DONE, summary);
        if (!send) {
            // Nothing of the aborted image is left, and the name is free for the next try.
            EXPECT_EQ(dir.Names(), std::vector<std::string>{"GAME.DSK"});
            // The retry runs on the same harness, so WaitUntilIdle now needs two end posts, and a
            // slot or partial file left by the aborted job would make it fail.
            SendRequest retry;
            retry.name.bytes = name;
            retry.image = image;
            const SendResult retried = harness.Send(retry);
            ASSERT_EQ(retried.outcome, RemoteOutcome::kCompleted) << retried.error;
            EXPECT_EQ(retried.status, std::optional<std::uint8_t>(0x00));
            ASSERT_TRUE(harness.WaitUntilIdle());
            EXPECT_TRUE(dir.ReadFile(name) == image) << "the retry was not stored";
        }
    }
}

// Creates files that append every write, so that with the file size limit at the image size
// the pre-allocation fits and every chunk write after it fails.
class AppendingDirectory : public CPosixDirectory {
public:
    using CPosixDirectory::CPosixDirectory;
    // Keeps its own copy of the path because CreateExclusive opens the file itself instead of
    // calling the base class.
    explicit AppendingDirectory(std::string path) : CPosixDirectory(path), m_path(path) {}
    CreateResult CreateExclusive(const std::string& name, CImageFile* file) override {
        // On Linux O_APPEND sends even a write with an explicit offset to the end of the file.
        // Once 143360 bytes are allocated, each chunk would start at the limit and cannot be
        // stored.
        CFileDescriptor fd(::open((m_path + "/" + ReceivingName(name)).c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666));
        // Every failure to open counts as kFailed, including a file that already exists, which
        // O_EXCL refuses.
        if (!fd.IsValid()) {
            return CreateResult::kFailed;
        }
        *file = CImageFile(fd.Release());
        return CreateResult::kCreated;
    }

private:
    std::string m_path;
};

TEST(ImageExchangeTest, FailedChunkWritesEndWithErrors) {
    TempDir dir;
    AppendingDirectory directory(dir.Path());
    EngineHarness harness(&directory);
    harness.SetClockReadings({0});
    SendRequest request;
    request.name.bytes = "NEW.DSK";
    request.image = RandomImage(5);
    SendResult result;
    {
        // The limit must outlast the worker's final write, so the wait for idle belongs inside
        // this scope. A failed ASSERT returns through the destructor and still restores the limit.
        FileSizeLimit limit(protocol::kImageBytes);
        result = harness.Send(request);
        ASSERT_TRUE(harness.WaitUntilIdle());
    }
    ASSERT_EQ(result.outcome, RemoteOutcome::kCompleted) << result.error;
    // Failed writes do not cut the transfer short: all 560 sectors post their progress, and the
    // failure shows in the summary and the removed file.
    ExpectTransferPosts(harness.target.Posts(), WM_ENGINE_RECEIVING, "NEW.DSK", 0, {},
                        kLastProgress, WM_ENGINE_RECEIVE_DONE,
                        "NEW.DSK received WITH ERRORS in 0:00 (143360000 cps).");
    EXPECT_TRUE(dir.Names().empty()) << "the file that failed was left";
}

// Hands out image files positioned near their end, as if a file had shrunk after its length
// was checked: the chunk reads come back short.
class ShrunkDirectory : public CPosixDirectory {
public:
    using CPosixDirectory::CPosixDirectory;
    // Leaves 143360 - 100000 = 43360 bytes to read: a full chunk of 28672, then 14688 of the next,
    // then nothing for the remaining three.
    static constexpr std::size_t kLost = 100000;
    // Reading ahead moves the file position and leaves the length as it was, so a length check
    // still sees a whole image. This works as long as chunk reads continue from the current
    // position.
    CImageFile OpenForReading(const std::string& name) override {
        CImageFile file = CPosixDirectory::OpenForReading(name);
        Bytes skipped(kLost);
        EXPECT_EQ(file.Read(skipped.data(), kLost), kLost);
        return file;
    }
};

TEST(ImageExchangeTest, ShortChunkReadsSendZerosAndEndWithErrors) {
    TempDir dir;
    const Bytes image = RandomImage(9);
    dir.WriteFile("GAME.DSK", image);
    ShrunkDirectory directory(dir.Path());
    EngineHarness harness(&directory);
    harness.SetClockReadings({0});
    FetchRequest request;
    request.name.bytes = "GAME.DSK";
    const FetchResult result = harness.Fetch(request);
    ASSERT_EQ(result.outcome, RemoteOutcome::kCompleted) << result.error;
    ASSERT_TRUE(harness.WaitUntilIdle());

    // The remaining 43360 bytes go out first and zeros fill the rest. Bytes of an earlier chunk
    // left in a reused buffer would show up as a difference here.
    Bytes expected(protocol::kImageBytes, 0);
    std::copy(image.begin() + static_cast<std::ptrdiff_t>(ShrunkDirectory::kLost), image.end(),
              expected.begin());
    EXPECT_TRUE(result.image == expected) << "stale or missing bytes went out";
    ExpectTransferPosts(harness.target.Posts(), WM_ENGINE_SENDING, "GAME.DSK", 0, {}, kLastProgress,
                        WM_ENGINE_SEND_DONE, "GAME.DSK sent WITH ERRORS in 0:00 (143360000 cps).");
}

}  // namespace
