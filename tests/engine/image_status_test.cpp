/*
 * Drives the engine through refused and failed transfers and checks what each leaves behind: the
 * status byte on the line, the posted notifications and the contents of the folder. The table test
 * builds a new folder, directory and harness for each row, so no row sees another's files. The two
 * no-room tests share a helper that sends one request twice, before and after a callback lifts the
 * limit. The last test needs no directory and reads names straight from an in-memory line.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "base/protocol.h"
#include "tests/engine/engine_harness.h"

namespace {

using namespace std::chrono_literals;

struct StatusCase {
    const char* what;
    char command;  // 'R' or 'S'
    std::string name;
    std::uint8_t status;
    // The one notification expected between the start message and WM_ENGINE_JOB_ENDED.
    std::uint32_t error;
};

// The directory every case starts from.
void Populate(const TempDir& dir) {
    dir.WriteFile("OLD.DSK", Text("keep"));
    // One byte under and, below, one byte over the exact length, so the size check is tried at
    // both edges.
    dir.WriteFile("SHORT.DSK", Bytes(protocol::kImageBytes - 1));
    dir.WriteFile("LONG.DSK", Bytes(protocol::kImageBytes + 1));
    std::filesystem::create_directory(dir.PathOf("SUB"));
    // Has the exact image length, so a refusal of SUB/IN.DSK can only come from its name; a wrong
    // size would answer 0x1E instead of 0x1A.
    dir.WriteFile("SUB/IN.DSK", Bytes(protocol::kImageBytes));
    // The target does not exist, so a check that follows links would take the name LINK.DSK for
    // free.
    std::filesystem::create_symlink(dir.PathOf("nowhere"), dir.PathOf("LINK.DSK"));
}

TEST(ImageStatusTest, RefusedTransfersAnswerTheirStatusByte) {
    // For 'S', a name that is malformed answers 0x1A and a name already taken answers 0x1C. The
    // literal with \x01 is split in two because a hex escape takes in every hex digit that
    // follows: "\x01B" would be the single character 0x1B.
    const std::vector<StatusCase> cases = {
        {"missing file", 'R', "MISSING.DSK", 0x1A, WM_ENGINE_CANT_OPEN},
        {"empty name", 'R', "", 0x1A, WM_ENGINE_CANT_OPEN},
        {"name with a slash", 'R', "SUB/IN.DSK", 0x1A, WM_ENGINE_CANT_OPEN},
        {"parent directory", 'R', "../IN.DSK", 0x1A, WM_ENGINE_CANT_OPEN},
        {"a directory", 'R', "SUB", 0x1A, WM_ENGINE_CANT_OPEN},
        {"one byte short", 'R', "SHORT.DSK", 0x1E, WM_ENGINE_NOT_IMAGE},
        {"one byte long", 'R', "LONG.DSK", 0x1E, WM_ENGINE_NOT_IMAGE},
        {"existing file", 'S', "OLD.DSK", 0x1C, WM_ENGINE_FILE_EXISTS},
        {"existing file in other case", 'S', "old.Dsk", 0x1C, WM_ENGINE_FILE_EXISTS},
        {"existing directory", 'S', "SUB", 0x1C, WM_ENGINE_FILE_EXISTS},
        {"dangling link", 'S', "LINK.DSK", 0x1C, WM_ENGINE_FILE_EXISTS},
        {"dot", 'S', ".", 0x1C, WM_ENGINE_FILE_EXISTS},
        {"empty name", 'S', "", 0x1A, WM_ENGINE_CANT_OPEN},
        {"name with a slash", 'S', "SUB/NEW.DSK", 0x1A, WM_ENGINE_CANT_OPEN},
        {"control character", 'S',
         "A\x01"
         "B.DSK",
         0x1A, WM_ENGINE_CANT_OPEN},
        {"tab", 'S', "TAB\tNAME.DSK", 0x1A, WM_ENGINE_CANT_OPEN},
        {"line end", 'S', "LINE\r\n.DSK", 0x1A, WM_ENGINE_CANT_OPEN},
        {"escape sequence", 'S', "\x1B[2J.DSK", 0x1A, WM_ENGINE_CANT_OPEN},
        {"last control character", 'S', "\x1F", 0x1A, WM_ENGINE_CANT_OPEN},
        {"delete", 'S', "DEL\x7F.DSK", 0x1A, WM_ENGINE_CANT_OPEN},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(std::string(1, c.command) + " " + c.what);
        // The harness gets a pointer to the directory, so the directory must be declared first and
        // outlive it.
        TempDir dir;
        Populate(dir);
        CPosixDirectory directory(dir.Path());
        EngineHarness harness(&directory);

        ImageExchangeResult result;
        if (c.command == 'R') {
            FetchRequest request;
            request.name.bytes = c.name;
            result = harness.Fetch(request);
        } else {
            SendRequest request;
            request.name.bytes = c.name;
            request.image = Bytes(protocol::kImageBytes);
            result = harness.Send(request);
        }
        // A refusal still counts as a completed exchange: the outcome tells that an answer came,
        // the status tells which.
        EXPECT_EQ(result.outcome, RemoteOutcome::kCompleted) << result.error;
        EXPECT_EQ(result.status, std::optional<std::uint8_t>(c.status));
        // The posts are read only once the job is over, because its closing message is part of the
        // expected list.
        ASSERT_TRUE(harness.WaitUntilIdle());
        EXPECT_TRUE(harness.remote.Drain(20ms).empty()) << "nothing follows the status byte";

        const std::vector<Posted> posts = harness.target.Posts();
        const std::uint32_t start = c.command == 'R' ? WM_ENGINE_SENDING : WM_ENGINE_RECEIVING;
        EXPECT_EQ(Messages(posts),
                  (std::vector<std::uint32_t>{start, c.error, WM_ENGINE_JOB_ENDED}));
        // The text is the name as requested, not as stored: the row for "old.Dsk" expects
        // "old.Dsk" although the folder holds OLD.DSK.
        EXPECT_EQ(posts.front().text, c.name);
        // Nothing was changed or created.
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"LINK.DSK", "LONG.DSK", "OLD.DSK",
                                                         "SHORT.DSK", "SUB"}));
        EXPECT_EQ(dir.ReadFile("OLD.DSK"), Text("keep"));
        // A create that followed LINK.DSK would have made this file.
        EXPECT_FALSE(std::filesystem::exists(dir.PathOf("nowhere")));
        EXPECT_FALSE(std::filesystem::exists(dir.PathOf("SUB/NEW.DSK")));
    }
}

// A receive that does not fit is refused with 0x1E and leaves nothing behind; once there is
// room, the same name is received.
void ExpectNoRoomLeavesNothing(const std::string& folder, const std::function<void()>& makeRoom) {
    CPosixDirectory directory(folder);
    EngineHarness harness(&directory);
    SendRequest request;
    request.name.bytes = "FULL.DSK";
    request.image = RandomImage(1);
    const SendResult refused = harness.Send(request);
    ASSERT_TRUE(harness.WaitUntilIdle());
    EXPECT_EQ(refused.status, std::optional<std::uint8_t>(0x1E));
    EXPECT_EQ(Messages(harness.target.Posts()),
              (std::vector<std::uint32_t>{WM_ENGINE_RECEIVING, WM_ENGINE_DISK_FULL,
                                          WM_ENGINE_JOB_ENDED}));
    // Checked before the retry, which uses the same name: a partial file left here would turn its
    // answer into 0x1C.
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "the file that did not fit was left";

    makeRoom();
    // Goes through the same harness, so this also shows that a failed job leaves the engine able
    // to take the next one.
    const SendResult retried = harness.Send(request);
    ASSERT_TRUE(harness.WaitUntilIdle());
    EXPECT_EQ(retried.status, std::optional<std::uint8_t>(0x00));
    EXPECT_EQ(retried.outcome, RemoteOutcome::kCompleted) << retried.error;
    // The summary is looked up from the end, just before the closing message, because the posts of
    // the refused job may still stand in front.
    const std::vector<Posted> posts = harness.target.Posts();
    ASSERT_GE(posts.size(), 2u);
    // With a start position of 0, rfind matches only at the beginning of the text, so the time and
    // speed that follow are free to vary.
    EXPECT_EQ(posts[posts.size() - 2].text.rfind("FULL.DSK received successfully", 0), 0u);
    std::ifstream stored(folder + "/FULL.DSK", std::ios::binary);
    EXPECT_TRUE(Bytes(std::istreambuf_iterator<char>(stored), {}) == request.image);
}

// The program itself keeps SIGXFSZ from ending the process: the test starts from the default
// action (a parent process may have left the signal ignored), so without that the process ends
// here.
TEST(ImageStatusTest, AFileSizeLimitSmallerThanAnImageLeavesNothing) {
    std::signal(SIGXFSZ, SIG_DFL);
    TempDir dir;
    // The optional lets the callback end the limit in the middle of the test; if the helper
    // returns early, the limit ends with the test. An image is 560 sectors of 256 bytes, 143360 in
    // all, so 10000 bytes stop it partway.
    std::optional<FileSizeLimit> limit(std::in_place, 10000);
    ExpectNoRoomLeavesNothing(dir.Path(), [&] { limit.reset(); });
}

// Mounts a tmpfs of a given size on a new folder while it lives; needs the right to mount.
class SmallDisk {
public:
    SmallDisk(const TempDir& dir, const std::string& size) : m_path(dir.PathOf("disk")) {
        // The mount point has to exist before the mount. A failed mount does not throw: its reason
        // is kept in m_error, and the test decides what to do.
        std::filesystem::create_directory(m_path);
        if (::mount("tmpfs", m_path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
            m_error = std::strerror(errno);
        }
    }
    ~SmallDisk() {
        // Unmounts only what the constructor mounted. MNT_DETACH lets the unmount succeed even
        // while a file on the disk is still open.
        if (m_error.empty()) {
            ::umount2(m_path.c_str(), MNT_DETACH);
        }
    }
    // A copy would unmount the same folder a second time.
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const std::string& Path() const { return m_path; }
    // Why it could not be mounted; empty when it was.
    const std::string& Error() const { return m_error; }
    // MS_REMOUNT changes the size of the mounted tmpfs and keeps its files. The function returns
    // void because ASSERT_EQ leaves it with a plain return.
    void Resize(const std::string& size) const {
        ASSERT_EQ(::mount("tmpfs", m_path.c_str(), "tmpfs", MS_REMOUNT, ("size=" + size).c_str()),
                  0)
            << std::strerror(errno);
    }

private:
    std::string m_path;
    std::string m_error;
};

TEST(ImageStatusTest, AFullDiskLeavesNothing) {
    TempDir dir;
    // Declared after dir, so it is unmounted before dir is destroyed. 64k is less than the 143360
    // bytes of an image, and the 1m set later is more.
    const SmallDisk disk(dir, "64k");
    if (!disk.Error().empty()) {
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << disk.Error()
                     << "); mounting one needs root";
    }
    ExpectNoRoomLeavesNothing(disk.Path(), [&] { disk.Resize("1m"); });
}

TEST(ReadFileNameTest, TakesAtMostFourteenSevenBitCharacters) {
    struct Case {
        const char* what;
        Bytes line;
        std::string name;
        std::size_t left;  // bytes the reader leaves on the line
    };
    // The count left shows where the reader stopped. After 13 characters it still takes the zero,
    // leaving only 0x06; after 14 it stops by count, leaving the zero and 0x06. The top bit is
    // cleared before the test for zero: 0xC7 becomes 0x47, 'G', and 0x80 becomes 0 and ends the
    // name, leaving 'B' and the last zero.
    const std::vector<Case> cases = {
        {"13 characters and zero", Text(std::string("ABCDEFGHIJKLM") + '\0' + "\x06"),
         "ABCDEFGHIJKLM", 1},
        {"14 characters and zero", Text(std::string("ABCDEFGHIJKLMN") + '\0' + "\x06"),
         "ABCDEFGHIJKLMN", 2},
        {"14 characters, no zero", Text("ABCDEFGHIJKLMN\x06"), "ABCDEFGHIJKLMN", 1},
        {"top bits cleared", {0xC7, 0xC1, 0xCD, 0xC5, 0x00}, "GAME", 0},
        {"0x80 ends the name", {'A', 0x80, 'B', 0x00}, "A", 2},
        {"empty", {0x00, 'X'}, "", 1},
    };
    for (const Case& c : cases) {
        MemoryLine line;
        CTransferEngine engine(&line.ProgramEnd());
        // The whole line is queued before the read, which runs on this thread, so the reader finds
        // its input waiting.
        line.RemoteEnd().Send(c.line.data(), c.line.size());
        char name[256];
        // With no zero in the buffer beforehand, the name can end in the right place only if
        // ReadFileName wrote the terminator.
        std::fill(std::begin(name), std::end(name), 'Z');
        engine.ReadFileName(name);
        EXPECT_EQ(std::string(name), c.name) << c.what;
        EXPECT_EQ(line.PendingForProgram(), c.left) << c.what;
    }
}

}  // namespace
