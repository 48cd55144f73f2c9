/*
 * Checks the directory class by itself, with no engine or line: how it orders its entries,
 * resolves its path, matches names and creates files. Each test fills its own temporary folder
 * first, then builds the directory over it and compares the answers with what the file system
 * shows.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/engine/engine_harness.h"

namespace {

TEST(PosixDirectoryTest, EntriesComeDotsFirstThenIgnoringCase) {
    TempDir dir;
    for (const char* name : {"b", "_x", "A", "a", "-m", "Zed", "c.DSK"}) {
        dir.WriteFile(name, {});
    }
    CPosixDirectory directory(dir.Path());
    // The order fits a comparison in lower case, where '_' (0x5F) comes before 'a' (0x61); in
    // upper case "_x" would follow "Zed". "A" and "a" are equal without case, and the capital goes
    // first.
    const std::vector<std::string> expected = {".", "..", "-m",    "_x", "A",
                                               "a", "b",  "c.DSK", "Zed"};
    EXPECT_EQ(directory.Entries(), expected);
}

TEST(PosixDirectoryTest, FullPathIsTheResolvedPath) {
    TempDir dir;
    std::filesystem::create_directory(dir.PathOf("sub"));
    CPosixDirectory directory(dir.Path() + "/sub/../sub");
    EXPECT_EQ(directory.FullPath(), std::filesystem::canonical(dir.PathOf("sub")).string());
}

TEST(PosixDirectoryTest, OpenPrefersTheExactNameThenTheFirstMatch) {
    TempDir dir;
    // The two files differ in length, so the length alone tells which one was opened.
    dir.WriteFile("GAME.DSK", Bytes(1, 'U'));
    dir.WriteFile("game.dsk", Bytes(2, 'l'));
    CPosixDirectory directory(dir.Path());
    struct Case {
        const char* name;
        std::int64_t length;  // which file was opened; -1: none
    };
    // "Game.Dsk" equals neither name exactly, so it gets GAME.DSK, the first match, with length 1.
    for (const Case& c : {Case{"game.dsk", 2}, Case{"GAME.DSK", 1}, Case{"Game.Dsk", 1},
                          Case{"game.dsk2", -1}, Case{"", -1}}) {
        CImageFile file = directory.OpenForReading(c.name);
        EXPECT_EQ(file.IsOpen() ? file.Length() : -1, c.length) << c.name;
    }
}

TEST(PosixDirectoryTest, NamesWithASlashReachNothing) {
    TempDir dir;
    std::filesystem::create_directory(dir.PathOf("sub"));
    dir.WriteFile("sub/IN.DSK", Bytes(3, 0));
    // This path is the temporary folder itself, so "sub/IN.DSK" names a file that really exists
    // and only the slash can be the reason to refuse it.
    CPosixDirectory directory(dir.PathOf("sub/.."));
    for (const char* name : {"sub/IN.DSK", "../sub/IN.DSK", "/etc/hostname", "./sub"}) {
        EXPECT_FALSE(directory.OpenForReading(name).IsOpen()) << name;
        EXPECT_FALSE(directory.Exists(name)) << name;
        CImageFile file;
        EXPECT_EQ(directory.CreateExclusive(name, &file), WorkingDirectory::CreateResult::kFailed)
            << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.PathOf("sub/sub")));
}

TEST(PosixDirectoryTest, CreateNeverReplacesOrFollows) {
    TempDir dir;
    dir.WriteFile("OLD.DSK", Text("keep"));
    std::filesystem::create_symlink(dir.PathOf("target"), dir.PathOf("LINK.DSK"));
    CPosixDirectory directory(dir.Path());
    CImageFile file;
    EXPECT_EQ(directory.CreateExclusive("OLD.DSK", &file), WorkingDirectory::CreateResult::kExists);
    // The link leads nowhere, yet its name counts as taken.
    EXPECT_EQ(directory.CreateExclusive("LINK.DSK", &file),
              WorkingDirectory::CreateResult::kExists);
    EXPECT_FALSE(std::filesystem::exists(dir.PathOf("target")));
    EXPECT_EQ(dir.ReadFile("OLD.DSK"), Text("keep"));

    // The mask belongs to the whole process, so it is put back right after the create. A mode of
    // 0666 without the bits of 027 is the 0640 expected below.
    const mode_t oldMask = ::umask(027);
    EXPECT_EQ(directory.CreateExclusive("NEW.DSK", &file),
              WorkingDirectory::CreateResult::kCreated);
    ::umask(oldMask);
    ASSERT_TRUE(directory.Publish("NEW.DSK", &file));
    struct stat info {};
    ASSERT_EQ(::stat(dir.PathOf("NEW.DSK").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

}  // namespace
