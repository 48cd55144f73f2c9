#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "base/protocol.h"
#include "tests/engine/engine_harness.h"

namespace {

using namespace std::chrono_literals;

struct StatusCase {
    const char* what;
    char command;  // 'R' or 'S'
    std::string name;
    std::uint8_t status;
    std::uint32_t error;
};

// The directory every case starts from.
void Populate(const TempDir& dir) {
    dir.WriteFile("OLD.DSK", Text("keep"));
    dir.WriteFile("SHORT.DSK", Bytes(protocol::kImageBytes - 1));
    dir.WriteFile("LONG.DSK", Bytes(protocol::kImageBytes + 1));
    std::filesystem::create_directory(dir.PathOf("SUB"));
    dir.WriteFile("SUB/IN.DSK", Bytes(protocol::kImageBytes));
    std::filesystem::create_symlink(dir.PathOf("nowhere"), dir.PathOf("LINK.DSK"));
}

TEST(ImageStatusTest, RefusedTransfersAnswerTheirStatusByte) {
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
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(std::string(1, c.command) + " " + c.what);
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
        EXPECT_EQ(result.outcome, RemoteOutcome::kCompleted) << result.error;
        EXPECT_EQ(result.status, std::optional<std::uint8_t>(c.status));
        ASSERT_TRUE(harness.WaitUntilIdle());
        EXPECT_TRUE(harness.remote.Drain(20ms).empty()) << "nothing follows the status byte";

        const std::vector<Posted> posts = harness.target.Posts();
        const std::uint32_t start = c.command == 'R' ? WM_ENGINE_SENDING : WM_ENGINE_RECEIVING;
        EXPECT_EQ(Messages(posts),
                  (std::vector<std::uint32_t>{start, c.error, WM_ENGINE_JOB_ENDED}));
        EXPECT_EQ(posts.front().text, c.name);
        // Nothing was changed or created.
        EXPECT_EQ(dir.ReadFile("OLD.DSK"), Text("keep"));
        EXPECT_FALSE(std::filesystem::exists(dir.PathOf("nowhere")));
        EXPECT_FALSE(std::filesystem::exists(dir.PathOf("SUB/NEW.DSK")));
    }
}

// The program itself keeps SIGXFSZ from ending the process: the test starts from the default
// action (a parent process may have left the signal ignored), so without that the process ends
// here.
TEST(ImageStatusTest, DiskFullDuringPreallocation) {
    std::signal(SIGXFSZ, SIG_DFL);
    TempDir dir;
    CPosixDirectory directory(dir.Path());
    EngineHarness harness(&directory);
    SendRequest request;
    request.name.bytes = "FULL.DSK";
    request.image = RandomImage(1);
    SendResult result;
    {
        FileSizeLimit limit(10000);
        result = harness.Send(request);
        ASSERT_TRUE(harness.WaitUntilIdle());
    }
    EXPECT_EQ(result.status, std::optional<std::uint8_t>(0x1E));
    EXPECT_EQ(Messages(harness.target.Posts()),
              (std::vector<std::uint32_t>{WM_ENGINE_RECEIVING, WM_ENGINE_DISK_FULL,
                                          WM_ENGINE_JOB_ENDED}));
    // The partly written file stays.
    EXPECT_EQ(std::filesystem::file_size(dir.PathOf("FULL.DSK")), 10000u);
}

TEST(ReadFileNameTest, TakesAtMostFourteenSevenBitCharacters) {
    struct Case {
        const char* what;
        Bytes line;
        std::string name;
        std::size_t left;  // bytes the reader leaves on the line
    };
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
        line.RemoteEnd().Send(c.line.data(), c.line.size());
        char name[256];
        std::fill(std::begin(name), std::end(name), 'Z');
        engine.ReadFileName(name);
        EXPECT_EQ(std::string(name), c.name) << c.what;
        EXPECT_EQ(line.PendingForProgram(), c.left) << c.what;
    }
}

}  // namespace
