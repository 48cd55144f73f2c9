// The edges of the image jobs: a Reset while the name arrives, a short chunk write, and names
// that lead to something other than a regular file.

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "base/protocol.h"
#include "platform/entry_names.h"
#include "tests/engine/engine_harness.h"
#include "tools/pseudo_terminal.h"

namespace {

using namespace std::chrono_literals;

// A Reset while the name is still arriving ends the job there: no file is opened or created,
// nothing is sent and nothing is shown; the next command runs as usual.
TEST(ImageEdgesTest, ResetWhileTheNameArrivesEndsTheJobAtOnce) {
    for (const char command : {'R', 'S'}) {
        SCOPED_TRACE(command);
        TempDir dir;
        dir.WriteFile("GAME.DSK", Bytes(protocol::kImageBytes));
        CPosixDirectory directory(dir.Path());
        EngineHarness harness(&directory);
        CCommandDispatch dispatch(&harness.engine, &harness.line.ProgramEnd());

        // "GA" names no entry yet; for 'R' it would be completed by nothing, for 'S' created.
        harness.remote.SendBytes(Text(std::string(1, command) + "GA"));
        ASSERT_EQ(dispatch.Dispatch(), CCommandDispatch::Outcome::kJobStarted);
        ASSERT_TRUE(WaitUntil([&] { return harness.line.PendingForProgram() == 0; }));
        harness.engine.Reset();

        EXPECT_TRUE(harness.remote.Drain(50ms).empty()) << "something was sent after the Reset";
        EXPECT_FALSE(std::filesystem::exists(dir.PathOf("GA")));
        EXPECT_EQ(Messages(harness.target.Posts()),
                  std::vector<std::uint32_t>{WM_ENGINE_JOB_ENDED});
        EXPECT_TRUE(harness.List().ended);
    }
}

// Lowers the file size limit just before chunk 1 is written (after its last sector's progress)
// so that the write stores only the first half of it, and lifts it again once chunk 2 is under
// way. The posts run on the worker, so this happens at exactly those points.
class ShortWriteOfChunkOne : public NotifyTarget {
public:
    explicit ShortWriteOfChunkOne(RecordingTarget& record) : m_record(record) {}
    void Post(std::uint32_t msg, std::uintptr_t lParam) override {
        if (msg == WM_ENGINE_PROGRESS && lParam == 2 * 112 - 1) {
            m_limit.emplace(kHalfWayThroughChunkOne);
        } else if (msg == WM_ENGINE_PROGRESS && lParam == 2 * 112) {
            m_limit.reset();
        }
        m_record.Post(msg, lParam);
    }
    static constexpr std::uint64_t kHalfWayThroughChunkOne =
        protocol::kChunkBytes + protocol::kChunkBytes / 2;

private:
    RecordingTarget& m_record;
    std::optional<FileSizeLimit> m_limit;
};

// Keeps a copy of what a receive had written when its file is discarded.
class DiscardCopyingDirectory : public CPosixDirectory {
public:
    explicit DiscardCopyingDirectory(const TempDir& dir)
        : CPosixDirectory(dir.Path()), m_dir(dir) {}
    void Discard(const std::string& name, CImageFile* file) override {
        discarded = m_dir.ReadFile(ReceivingName(name));
        CPosixDirectory::Discard(name, file);
    }
    Bytes discarded;

private:
    const TempDir& m_dir;
};

// Each chunk is written at its own offset: a short write leaves the rest of its chunk zero
// and moves no later chunk; the summary says WITH ERRORS, and the file is removed.
TEST(ImageEdgesTest, AShortChunkWriteMovesNoOtherChunk) {
    TempDir dir;
    DiscardCopyingDirectory directory(dir);
    EngineHarness harness(&directory);
    ShortWriteOfChunkOne shortWrite(harness.target);
    harness.engine.m_hWndNotify = &shortWrite;
    harness.SetClockReadings({0});
    SendRequest request;
    request.name.bytes = "NEW.DSK";
    request.image = RandomImage(8);

    const SendResult result = harness.Send(request);
    ASSERT_EQ(result.outcome, RemoteOutcome::kCompleted) << result.error;
    ASSERT_TRUE(harness.WaitUntilIdle());

    Bytes expected = request.image;
    std::fill(expected.begin() + ShortWriteOfChunkOne::kHalfWayThroughChunkOne,
              expected.begin() + 2 * protocol::kChunkBytes, 0);
    EXPECT_TRUE(directory.discarded == expected) << "a chunk landed at the wrong offset";
    EXPECT_TRUE(dir.Names().empty()) << "the file that failed was left";
    ExpectTransferPosts(harness.target.Posts(), WM_ENGINE_RECEIVING, "NEW.DSK", 0, {},
                        protocol::kImageBytes / protocol::kSectorBytes - 1, WM_ENGINE_RECEIVE_DONE,
                        "NEW.DSK received WITH ERRORS in 0:00 (143360000 cps).");
}

// Watches one path for opens.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& path) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(::inotify_add_watch(m_fd.Get(), path.c_str(), IN_OPEN), 0) << path;
    }
    // True when the path was opened since the watch began.
    bool Opened() const {
        alignas(inotify_event) char events[4096];
        return ::read(m_fd.Get(), events, sizeof events) > 0;
    }

private:
    CFileDescriptor m_fd;
};

// 'R' opens regular files only, and checks before it opens: an entry that leads to a terminal,
// another device or a FIFO is refused with 0x1A and never opened. Opening a terminal would
// raise its modem lines.
TEST(ImageEdgesTest, FetchNeverOpensAnythingButARegularFile) {
    std::string error;
    std::optional<PseudoTerminal> terminal = PseudoTerminal::Open(&error);
    ASSERT_TRUE(terminal) << error;

    TempDir dir;
    std::filesystem::create_symlink(terminal->SlavePath(), dir.PathOf("TTY.DSK"));
    ASSERT_EQ(::mkfifo(dir.PathOf("FIFO.DSK").c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string name;
        std::string watched;
    };
    std::vector<Case> cases = {
        {"a link to a terminal", "TTY.DSK", terminal->SlavePath()},
        {"a FIFO", "FIFO.DSK", dir.PathOf("FIFO.DSK")},
    };
    // A device node in the directory itself (one for the null device, which a node outside
    // /dev/pts can reach), where the system lets the test make one.
    struct stat nullInfo {};
    ASSERT_EQ(::stat("/dev/null", &nullInfo), 0);
    if (::mknod(dir.PathOf("NODE.DSK").c_str(), S_IFCHR | 0600, nullInfo.st_rdev) == 0) {
        cases.push_back({"a device node", "NODE.DSK", dir.PathOf("NODE.DSK")});
    }
    CPosixDirectory directory(dir.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness harness(&directory);
        const OpenWatch watch(c.watched);
        FetchRequest request;
        request.name.bytes = c.name;
        const FetchResult result = harness.Fetch(request);
        ASSERT_EQ(result.outcome, RemoteOutcome::kCompleted) << result.error;
        ASSERT_TRUE(harness.WaitUntilIdle());
        EXPECT_EQ(result.status, std::optional<std::uint8_t>(0x1A));
        EXPECT_FALSE(watch.Opened()) << c.name << " was opened";
    }
}

}  // namespace
