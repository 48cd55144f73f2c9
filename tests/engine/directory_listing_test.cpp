/*
 * Runs the engine's listing job for a remote client over an in-memory line and checks the stream
 * it sends. That stream is a header, forty dashes, then names on a 40-column screen with stops at
 * columns 14 and 28; the bytes 00 01 mark a page pause that waits for the client's reply, and 00
 * 00 ends the listing. Fixed directory contents make line and page breaks exact, while the later
 * tests list real temporary directories.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>

#include "tests/engine/engine_harness.h"
#include "tests/support/worked_listings.h"

namespace {

using namespace std::chrono_literals;

// A working directory with a fixed path and entry list, for exact listings.
class FixedDirectory : public CPosixDirectory {
public:
    FixedDirectory(std::string path, std::vector<std::string> entries)
        : m_fixedPath(std::move(path)), m_entries(std::move(entries)) {}
    // The path's length decides how many lines the header takes, so the test has to choose it; a
    // temporary directory's path would vary.
    std::string FullPath() override { return m_fixedPath; }
    std::vector<std::string> Entries() override { return m_entries; }

private:
    std::string m_fixedPath;
    std::vector<std::string> m_entries;
};

ListingResult ListFixed(const std::string& path, const std::vector<std::string>& entries,
                        const ListingRequest& request = {}) {
    // Declared before the harness so that it is destroyed after it: the engine in there works
    // through this pointer.
    FixedDirectory directory(path, entries);
    EngineHarness harness(&directory);
    ListingResult result = harness.List(request);
    EXPECT_TRUE(harness.WaitUntilIdle());
    EXPECT_EQ(Messages(harness.target.Posts()), std::vector<std::uint32_t>{WM_ENGINE_JOB_ENDED})
        << "the listing posts nothing of its own";
    return result;
}

TEST(DirectoryListingTest, WorkedExamples) {
    for (const WorkedListing& c : WorkedListings()) {
        const ListingResult result = ListFixed(c.path, c.entries);
        EXPECT_EQ(result.outcome, RemoteOutcome::kCompleted) << c.what << ": " << result.error;
        EXPECT_EQ(result.bytes, c.stream) << c.what;
    }
}

TEST(DirectoryListingTest, LongNamesWrapAndTab) {
    const std::string forty(40, 'F');
    const std::string fortyFive(45, 'V');
    const ListingResult result = ListFixed("P", {forty, "A", fortyFive, "B"});
    // The 45-character name starts on a new line, wraps after 40 and ends at column 5, so 9 spaces
    // bring B to column 14.
    const Bytes expected = StreamBuilder()
                               .Text("DIRECTORY OF P")
                               .Repeat(1, 0x0D)
                               .Repeat(40, '-')
                               .Text(forty)  // fills its line, then a whole tab stop
                               .Repeat(14, ' ')
                               .Text("A")
                               .Repeat(13, ' ')
                               .Repeat(12, ' ')  // 28 + 45 > 40: to the next line
                               .Text(fortyFive)
                               .Repeat(9, ' ')
                               .Text("B")
                               .Repeat(2, 0x00)
                               .Bytes();
    EXPECT_EQ(result.bytes, expected);
}

// The position (0-based entry index) of the entry that follows each page pause.
std::vector<int> EntriesAfterPauses(const Bytes& stream, const std::vector<std::string>& names) {
    std::vector<int> positions;
    std::size_t at = 0;
    int entry = 0;
    for (const std::string& name : names) {
        const Bytes needle(name.begin(), name.end());
        // Each search starts where the previous name ended, so the names must appear in the given
        // order, and a pause found in between belongs to the name just reached. For the first name
        // the range also holds the header.
        const auto found =
            std::search(stream.begin() + at, stream.end(), needle.begin(), needle.end());
        if (found == stream.end()) {
            break;
        }
        const Bytes pause = {0x00, 0x01};
        const auto pauseAt = std::search(stream.begin() + at, found, pause.begin(), pause.end());
        if (pauseAt != found) {
            positions.push_back(entry);
        }
        at = static_cast<std::size_t>(found - stream.begin()) + needle.size();
        ++entry;
    }
    return positions;
}

std::vector<std::string> Names(int count, int length) {
    std::vector<std::string> names;
    for (int k = 0; k < count; ++k) {
        // Four digits in front keep the names distinct; a length under 4 would cut them off. With
        // length 8 the first name is 1000XXXX.
        std::string name = std::to_string(1000 + k);
        name.resize(static_cast<std::size_t>(length), 'X');
        names.push_back(name);
    }
    return names;
}

TEST(DirectoryListingTest, PagePausesComeBeforeTheRightEntries) {
    struct Case {
        const char* what;
        std::size_t pathLength;
        int nameLength;
        std::vector<int> pauses;  // 0-based indexes of the entries after each pause
    };
    // A page holds 21 lines. With a path of 26 the header (13 + 26 = 39) takes one line and the
    // dashes one, leaving 19 lines of three names: 57, then 63 more per page. A path of 27 fills
    // 40 columns exactly and counts as two lines, leaving 18 lines, or 54 names. Names of 13 do
    // not fit the 12 columns after column 28, so a line holds two: 38 names on the first page,
    // then 42.
    const std::vector<Case> cases = {
        {"short names", 26, 8, {57, 120, 183}},
        {"long path", 27, 12, {54, 117, 180}},
        {"13-character names", 10, 13, {38, 80, 122, 164}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> names = Names(200, c.nameLength);
        const ListingResult result = ListFixed(std::string(c.pathLength, 'p'), names);
        EXPECT_TRUE(result.ended) << c.what << ": " << result.error;
        EXPECT_EQ(EntriesAfterPauses(result.bytes, names), c.pauses) << c.what;
        EXPECT_EQ(result.pauses, static_cast<int>(c.pauses.size())) << c.what;
    }
}

TEST(DirectoryListingTest, VeryLongPathPausesBeforeTheFirstEntry) {
    // 13 + 747 = 760 characters fill 19 lines exactly and count as 20; the dashes make 21, so the
    // page is full before A. As the header's last line is full, no 0x0D comes before the dashes.
    const ListingResult result = ListFixed(std::string(747, 'p'), {"A", "B"});
    const Bytes head = StreamBuilder().Text("DIRECTORY OF ").Text(std::string(747, 'p')).Bytes();
    const Bytes tail =
        StreamBuilder().Repeat(40, '-').Repeat(1, 0x00).Repeat(1, 0x01).Text("A").Bytes();
    ASSERT_GT(result.bytes.size(), head.size() + tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), result.bytes.begin() + head.size()));
}

TEST(DirectoryListingTest, ReplyZeroAtTheFirstPauseStopsTheListing) {
    const std::vector<std::string> names = Names(100, 8);
    ListingRequest request;
    request.pageReplies = {0x00};
    const ListingResult result = ListFixed("P", names, request);
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(result.pauses, 1);
    // The 57th entry ends its line; the 58th never goes out.
    const Bytes tail = StreamBuilder()
                           .Text(names[56])
                           .Repeat(4, ' ')
                           .Repeat(1, 0x00)
                           .Repeat(1, 0x01)
                           .Repeat(2, 0x00)
                           .Bytes();
    ASSERT_GE(result.bytes.size(), tail.size());
    EXPECT_EQ(
        Bytes(result.bytes.end() - static_cast<std::ptrdiff_t>(tail.size()), result.bytes.end()),
        tail);
}

TEST(DirectoryListingTest, ResetDuringAPauseEndsTheListing) {
    FixedDirectory directory("P", Names(100, 8));
    EngineHarness harness(&directory);
    ListingRequest request;
    // The client leaves at the first pause without replying, so the job is still waiting when
    // Reset comes.
    request.stopAtPause = 0;
    const ListingResult result = harness.List(request);
    EXPECT_EQ(result.outcome, RemoteOutcome::kStopped) << result.error;
    EXPECT_NE(harness.engine.m_pJob.load(), nullptr) << "the job waits for the reply";
    harness.engine.Reset();
    // Checked with no wait: the slot has to be clear by the time Reset returns. The two closing
    // zeros are still sent.
    EXPECT_EQ(harness.engine.m_pJob.load(), nullptr);
    EXPECT_EQ(harness.remote.Drain(100ms), (Bytes{0x00, 0x00}));
}

TEST(DirectoryListingTest, RealDirectoryInNameOrder) {
    TempDir dir;
    dir.WriteFile("b.dsk", {});
    dir.WriteFile("A.DSK", {});
    dir.WriteFile("C", {});
    std::filesystem::create_directory(dir.PathOf("sub"));
    CPosixDirectory directory(dir.Path());
    EngineHarness harness(&directory);
    const ListingResult result = harness.List();

    // The temporary path may go through a symbolic link, and the listing shows the resolved one.
    const std::string path = std::filesystem::canonical(dir.Path()).string();
    StreamBuilder expected;
    expected.Text("DIRECTORY OF " + path);
    if ((13 + path.size()) % 40 != 0) {
        expected.Repeat(1, 0x0D);
    }
    // Case is ignored in the order: b.dsk comes before C, which plain byte order would reverse.
    // A.DSK starts at column 28, so 7 spaces end its line at 40.
    expected.Repeat(40, '-')
        .Text(".")
        .Repeat(13, ' ')
        .Text("..")
        .Repeat(12, ' ')
        .Text("A.DSK")
        .Repeat(7, ' ')
        .Text("b.dsk")
        .Repeat(9, ' ')
        .Text("C")
        .Repeat(13, ' ')
        .Text("sub")
        .Repeat(2, 0x00);
    EXPECT_EQ(result.bytes, expected.Bytes());
}

std::string AsText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The directory given while idle is the one the next listing shows; the first one is let go.
TEST(DirectoryListingTest, DirectoryGivenWhileIdleServesTheNextJob) {
    TempDir first;
    first.WriteFile("FIRST.DSK", {});
    TempDir second;
    second.WriteFile("SECOND.DSK", {});
    CPosixDirectory directory(first.Path());
    EngineHarness harness(&directory);
    const std::string before = AsText(harness.List().bytes);

    // The replacement belongs to the engine from here on, while the first directory stays the
    // test's own.
    harness.engine.SetDirectory(std::make_unique<CPosixDirectory>(second.Path()));
    const std::string after = AsText(harness.List().bytes);

    EXPECT_NE(before.find("FIRST.DSK"), std::string::npos);
    EXPECT_EQ(after.find("FIRST.DSK"), std::string::npos);
    EXPECT_NE(after.find("SECOND.DSK"), std::string::npos);
    EXPECT_NE(after.find(std::filesystem::canonical(second.Path()).string()), std::string::npos);
}

// Makes the process work in another directory while it lives.
class ChangedDirectory {
public:
    explicit ChangedDirectory(const std::string& path)
        : m_previous(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    // Runs on an early return from a failed ASSERT too, so later tests in this process keep their
    // working directory.
    ~ChangedDirectory() { std::filesystem::current_path(m_previous); }

private:
    std::filesystem::path m_previous;
};

TEST(DirectoryListingTest, PlainEngineListsTheProcessWorkingDirectory) {
    TempDir dir;
    dir.WriteFile("ONLY.DSK", {});
    ListingResult result;
    {
        // First in the block, so undone last: the line and the engine are gone before the process
        // moves back.
        const ChangedDirectory changed(dir.Path());
        MemoryLine line;
        CTransferEngine engine(&line.ProgramEnd());
        RemoteClient remote(line.RemoteEnd(), kWaitLimit);
        // The request blocks until the listing has ended, so it needs a thread of its own while
        // this one takes the command byte off the line and hands it to the engine.
        auto listing = std::async(std::launch::async, [&] { return remote.RequestListing(); });
        ASSERT_TRUE(WaitUntil([&] { return line.PendingForProgram() == 1; }));
        std::uint8_t command = 0;
        ASSERT_TRUE(line.ProgramEnd().ReadByte(&command));
        engine.OnCommandByte(command);
        result = listing.get();
    }
    const std::string header = "DIRECTORY OF " + std::filesystem::canonical(dir.Path()).string();
    ASSERT_GE(result.bytes.size(), header.size());
    EXPECT_EQ(std::string(result.bytes.begin(), result.bytes.begin() + header.size()), header);
    const std::string text(result.bytes.begin(), result.bytes.end());
    EXPECT_NE(text.find("ONLY.DSK"), std::string::npos);
}

}  // namespace
