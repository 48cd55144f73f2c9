// The directory and image file of the system the tests run on, through the factory the engine
// uses: the listing order, names that must not leave the folder, creation that never replaces,
// a new file hidden until it is published, names beyond ASCII, and positioned writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/working_directory.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class SystemDirectory : public testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        m_path = fs::temp_directory_path() / ("orvendel-dir-" + std::to_string(random()));
        fs::create_directories(m_path / "sub");
        m_directory = MakeSystemDirectory(m_path.string());
    }
    void TearDown() override { fs::remove_all(m_path); }

    void Write(const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }
    std::string Read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Every entry on disk, hidden ones too, but for "sub".
    std::vector<std::string> OnDisk() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_path)) {
            if (entry.path().filename() != "sub") {
                names.push_back(entry.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_path;
    std::unique_ptr<WorkingDirectory> m_directory;
};

TEST_F(SystemDirectory, ListsDotsFirstThenByNameIgnoringCase) {
    for (const char* name : {"b.dsk", "A.DSK", "c.txt"}) {
        Write(m_path / name, "x");
    }
    const std::vector<std::string> expected = {".", "..", "A.DSK", "b.dsk", "c.txt", "sub"};
    EXPECT_EQ(m_directory->Entries(), expected);
    EXPECT_EQ(fs::path(m_directory->FullPath()), fs::canonical(m_path));
}

TEST_F(SystemDirectory, NamesThatLeaveTheFolderOpenAndCreateNothing) {
    Write(m_path / "sub" / "INNER.DSK", "inner");
    std::vector<std::string> refused = {"", "sub/INNER.DSK", "../OUT.DSK"};
#ifdef _WIN32
    // Windows reads these as another folder, a drive, a device or a stream of a file.
    refused.insert(refused.end(),
                   {"sub\\INNER.DSK", "..\\OUT.DSK", "C:OUT.DSK", "Z:\\OUT.DSK", "CON", "nul.dsk",
                    "COM1", "lpt2.txt", "sub:stream", "A.DSK:stream"});
#endif
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(m_directory->OpenForReading(name).IsOpen());
        CImageFile file;
        EXPECT_EQ(m_directory->CreateExclusive(name, &file),
                  WorkingDirectory::CreateResult::kFailed);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_FALSE(m_directory->Exists(name));
    }
    EXPECT_FALSE(fs::exists(m_path.parent_path() / "OUT.DSK"));
    EXPECT_EQ(Read(m_path / "sub" / "INNER.DSK"), "inner");
}

TEST_F(SystemDirectory, CreationNeverReplacesAndOpeningMatchesIgnoringCase) {
    Write(m_path / "Game.dsk", "old");
    CImageFile file;
    EXPECT_EQ(m_directory->CreateExclusive("Game.dsk", &file),
              WorkingDirectory::CreateResult::kExists);
    EXPECT_EQ(Read(m_path / "Game.dsk"), "old");
    EXPECT_TRUE(m_directory->Exists("GAME.DSK"));

    CImageFile opened = m_directory->OpenForReading("GAME.DSK");
    ASSERT_TRUE(opened.IsOpen());
    std::uint8_t bytes[8] = {};
    EXPECT_EQ(opened.Read(bytes, sizeof bytes), 3u);
    EXPECT_EQ(std::string(bytes, bytes + 3), "old");
    EXPECT_FALSE(m_directory->OpenForReading("sub").IsOpen());
    EXPECT_EQ(m_directory->CompleteName("gam"), "Game.dsk");
}

TEST_F(SystemDirectory, NamesBeyondAsciiAreUtf8InsideAndTheSameFileOnDisk) {
    const std::string name = "\xC3\x89t\xC3\xA9.DSK";  // "Été.DSK"
    CImageFile file;
    ASSERT_EQ(m_directory->CreateExclusive(name, &file), WorkingDirectory::CreateResult::kCreated);
    ASSERT_TRUE(m_directory->Publish(name, &file));
    const std::vector<std::string> entries = m_directory->Entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), name), entries.end());
    EXPECT_TRUE(fs::exists(m_path / fs::path(std::u8string(name.begin(), name.end()))));
}

TEST_F(SystemDirectory, WritesLandAtTheirOffsetsWhateverTheOrderAndReadBack) {
    CImageFile file;
    ASSERT_EQ(m_directory->CreateExclusive("NEW.DSK", &file),
              WorkingDirectory::CreateResult::kCreated);
    const Bytes last(256, 0xBB);
    const Bytes first(256, 0xAA);
    EXPECT_EQ(file.WriteAt(last.data(), last.size(), 512), last.size());
    EXPECT_EQ(file.WriteAt(first.data(), first.size(), 0), first.size());
    EXPECT_TRUE(file.Sync());
    EXPECT_EQ(file.Length(), 768);
    ASSERT_TRUE(m_directory->Publish("NEW.DSK", &file));

    const std::string stored = Read(m_path / "NEW.DSK");
    ASSERT_EQ(stored.size(), 768u);
    EXPECT_EQ(stored.substr(0, 256), std::string(256, '\xAA'));
    EXPECT_EQ(stored.substr(256, 256), std::string(256, '\0'));
    EXPECT_EQ(stored.substr(512), std::string(256, '\xBB'));
}

}  // namespace

namespace {

// While an image is received, its file is out of sight: not listed, not opened, not completed
// from a name cut short, and its name is held in every case. Publishing names it; discarding it
// leaves nothing, and the name is free again.
TEST_F(SystemDirectory, ANewFileIsHiddenAndHoldsItsNameUntilPublished) {
    for (const bool publish : {true, false}) {
        SCOPED_TRACE(publish ? "published" : "discarded");
        CImageFile file;
        ASSERT_EQ(m_directory->CreateExclusive("NewGame.dsk", &file),
                  WorkingDirectory::CreateResult::kCreated);
        const std::vector<std::string> dots = {".", "..", "sub"};
        EXPECT_EQ(m_directory->Entries(), dots);
        EXPECT_EQ(OnDisk().size(), 1u) << "the file is written under a hidden name";
        const std::string hidden = OnDisk().front();
        for (const std::string& name : {std::string("NewGame.dsk"), hidden}) {
            EXPECT_FALSE(m_directory->OpenForReading(name).IsOpen()) << name;
        }
        EXPECT_EQ(m_directory->CompleteName(hidden.substr(0, 14)), "");
        for (const char* variant : {"NewGame.dsk", "NEWGAME.DSK", "newgame.dsk"}) {
            CImageFile other;
            EXPECT_EQ(m_directory->CreateExclusive(variant, &other),
                      WorkingDirectory::CreateResult::kExists)
                << variant;
        }
        CImageFile other;
        EXPECT_EQ(m_directory->CreateExclusive(hidden, &other),
                  WorkingDirectory::CreateResult::kFailed);

        if (publish) {
            ASSERT_TRUE(m_directory->Publish("NewGame.dsk", &file));
            EXPECT_EQ(OnDisk(), std::vector<std::string>{"NewGame.dsk"});
            EXPECT_TRUE(m_directory->OpenForReading("NEWGAME.DSK").IsOpen());
            fs::remove(m_path / "NewGame.dsk");
        } else {
            m_directory->Discard("NewGame.dsk", &file);
            EXPECT_EQ(OnDisk(), std::vector<std::string>{});
        }
        EXPECT_FALSE(file.IsOpen());
    }
}

// A file that appeared under the name (in any case) while the image was received is never
// replaced: publishing fails and leaves only that file.
TEST_F(SystemDirectory, PublishingNeverReplacesAFileThatAppearedMeanwhile) {
    for (const char* appeared : {"GAME.DSK", "game.dsk"}) {
        SCOPED_TRACE(appeared);
        CImageFile file;
        ASSERT_EQ(m_directory->CreateExclusive("GAME.DSK", &file),
                  WorkingDirectory::CreateResult::kCreated);
        Write(m_path / appeared, "theirs");
        EXPECT_FALSE(m_directory->Publish("GAME.DSK", &file));
        EXPECT_EQ(OnDisk(), std::vector<std::string>{appeared});
        EXPECT_EQ(Read(m_path / appeared), "theirs");
        fs::remove(m_path / appeared);
    }
}

// A receive whose process ended (killed) leaves its hidden file behind, held by nobody: the next
// receive of the name clears it instead of finding the name taken.
TEST_F(SystemDirectory, AHiddenFileLeftByAnEndedReceiveGivesWay) {
    CImageFile file;
    ASSERT_EQ(m_directory->CreateExclusive("LEFT.DSK", &file),
              WorkingDirectory::CreateResult::kCreated);
    const std::string hidden = OnDisk().front();
    ASSERT_TRUE(file.Close());  // as the system closes it when the process ends
    ASSERT_EQ(OnDisk(), std::vector<std::string>{hidden});

    ASSERT_EQ(m_directory->CreateExclusive("left.dsk", &file),
              WorkingDirectory::CreateResult::kCreated);
    ASSERT_TRUE(m_directory->Publish("left.dsk", &file));
    EXPECT_EQ(OnDisk(), std::vector<std::string>{"left.dsk"});
}

}  // namespace
