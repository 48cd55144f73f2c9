// Names longer than the 14 characters a request can carry: 'R' with the first 14 of them
// fetches the one regular file they begin, and never guesses between several.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/engine/engine_harness.h"

namespace {

struct Entry {
    enum class Kind { kImage, kDirectory, kLink } kind;
    std::string name;
    std::string target;  // kLink only
};

// These three helpers keep the table rows short; the empty target of an image or a directory is
// not read by Populate.
Entry Image(const std::string& name) {
    return {Entry::Kind::kImage, name, {}};
}
Entry Directory(const std::string& name) {
    return {Entry::Kind::kDirectory, name, {}};
}
Entry Link(const std::string& name, const std::string& target) {
    return {Entry::Kind::kLink, name, target};
}

// Each image file holds an image of its own, so the one that arrives tells which was sent.
std::vector<Bytes> Populate(const TempDir& dir, const std::vector<Entry>& entries) {
    // Holds one element for each entry, empty for directories and links, so that an index into the
    // entries is also an index into the images.
    std::vector<Bytes> images;
    for (const Entry& e : entries) {
        // The size is read before the push, so the entries get 100, 101 and so on, and two image
        // files in one folder get different arguments.
        images.push_back(e.kind == Entry::Kind::kImage
                             ? RandomImage(100 + static_cast<unsigned>(images.size()))
                             : Bytes());
        switch (e.kind) {
            case Entry::Kind::kImage:
                dir.WriteFile(e.name, images.back());
                break;
            case Entry::Kind::kDirectory:
                std::filesystem::create_directory(dir.PathOf(e.name));
                break;
            case Entry::Kind::kLink:
                // The target is stored as written, and a relative one is resolved from the link's
                // own folder: kSideA leads to the file beside it, "nowhere" to nothing.
                std::filesystem::create_symlink(e.target, dir.PathOf(e.name));
                break;
        }
    }
    return images;
}

struct LongNameCase {
    const char* what;
    std::vector<Entry> entries;
    RemoteName name;     // as the remote machine sends it
    std::string served;  // the file that goes out; empty: refused with 0x1A
    std::string shown;   // the name the notifications and the summary carry
};

// Its first 14 characters are "Harbor Pilot (", up to and including the bracket, which is all that
// a request can carry of it.
const std::string kSideA = "Harbor Pilot (1985) side A.dsk";

// 255 bytes, the longest entry name the file system allows, with bytes beyond ASCII in it.
std::string LongestName() {
    // The two escapes are the UTF-8 bytes of one accented letter, and size() counts both. The
    // beginning is 26 bytes, so 255 - 26 - 4 gives 225 fill characters, and ".dsk" brings the
    // total to 255.
    std::string name = "Harbor Pilot (1985) caf\xC3\xA9 ";
    name.append(255 - name.size() - 4, 'x');
    return name + ".dsk";
}

TEST(LongNameTest, FourteenCharactersFetchTheOneFileTheyBegin) {
    const std::string longest = LongestName();
    // The name shown depends on how the file was found. A prefix match shows the full stored name,
    // as with kSideA. A match of the whole name shows the request, so "FOURTEEN.CHARS" is shown
    // although fourteen.chars goes out. A refusal shows the request too. Links never count as the
    // file to send, but one that leads to a file makes the prefix ambiguous, while a dangling one
    // does not.
    const std::vector<LongNameCase> cases = {
        {"a unique prefix",
         {Image(kSideA), Image("Harbor Pilot.dsk"), Image("Lode Runner (1983).dsk")},
         {"Harbor Pilot (", false},
         kSideA,
         kSideA},
        {"the prefix in other case, then a zero byte",
         {Image(kSideA)},
         {"hARBOR pILOT (", true},
         kSideA,
         kSideA},
        {"the longest name", {Image(longest)}, {"Harbor Pilot (", false}, longest, longest},
        {"a whole name wins over a longer one",
         {Image("FOURTEEN.CHARS.old"), Image("FOURTEEN.CHARS")},
         {"FOURTEEN.CHARS", false},
         "FOURTEEN.CHARS",
         "FOURTEEN.CHARS"},
        {"a whole name in other case wins over a longer one",
         {Image("FOURTEEN.CHARS.old"), Image("fourteen.chars")},
         {"FOURTEEN.CHARS", true},
         "fourteen.chars",
         "FOURTEEN.CHARS"},
        {"a directory and a dangling link do not count",
         {Directory("Harbor Pilot (disks)"), Link("Harbor Pilot (old).dsk", "nowhere"),
          Image(kSideA)},
         {"Harbor Pilot (", false},
         kSideA,
         kSideA},
        {"a directory of the whole name holds it",
         {Directory("Fourteen.Chars"), Image("FOURTEEN.CHARS.old")},
         {"FOURTEEN.CHARS", false},
         "",
         "FOURTEEN.CHARS"},
        {"two files begin with the prefix, ignoring case",
         {Image(kSideA), Image("HARBOR PILOT (1985) side B.dsk")},
         {"Harbor Pilot (", false},
         "",
         "Harbor Pilot ("},
        {"a link to the file is a second name",
         {Image(kSideA), Link("Harbor Pilot (copy).dsk", kSideA)},
         {"Harbor Pilot (", true},
         "",
         "Harbor Pilot ("},
        {"only a directory begins with the prefix",
         {Directory("Harbor Pilot (disks)")},
         {"Harbor Pilot (", false},
         "",
         "Harbor Pilot ("},
        {"13 characters match whole names only",
         {Image(kSideA)},
         {"Harbor Pilot ", true},
         "",
         "Harbor Pilot "},
    };
    for (const LongNameCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The folder is filled before the directory and the harness are built over it.
        const std::vector<Bytes> images = Populate(dir, c.entries);
        CPosixDirectory directory(dir.Path());
        EngineHarness harness(&directory);
        // The readings are 125000 milliseconds apart, which the summary shows as 2:05. The 143360
        // bytes of an image over 125 seconds give 1146.88, cut to the 1146 cps expected below.
        harness.SetClockReadings({1000000, 1125000});

        FetchRequest request;
        request.name = c.name;
        const FetchResult result = harness.Fetch(request);
        // Holds for refused rows as well, since an answer of 0x1A also completes the exchange.
        ASSERT_EQ(result.outcome, RemoteOutcome::kCompleted) << result.error;
        ASSERT_TRUE(harness.WaitUntilIdle());
        const std::vector<Posted> posts = harness.target.Posts();
        // Refused rows are checked here and skip the rest, which needs an image that arrived.
        if (c.served.empty()) {
            EXPECT_EQ(result.status, std::optional<std::uint8_t>(0x1A));
            EXPECT_EQ(Messages(posts),
                      (std::vector<std::uint32_t>{WM_ENGINE_SENDING, WM_ENGINE_CANT_OPEN,
                                                  WM_ENGINE_JOB_ENDED}));
            EXPECT_EQ(posts.front().text, c.shown);
            continue;
        }
        EXPECT_EQ(result.status, std::optional<std::uint8_t>(0x00));
        // Finds the position of the served entry, which is also the position of its image in the
        // list from Populate.
        const auto served = std::find_if(c.entries.begin(), c.entries.end(),
                                         [&](const Entry& e) { return e.name == c.served; });
        // Stops the test if the row names a file that is not among its entries, because the
        // subtraction below would then index past the last image.
        ASSERT_NE(served, c.entries.end());
        EXPECT_TRUE(result.image == images[served - c.entries.begin()])
            << "another file or changed bytes went out";
        // A zero byte after 14 characters is a stray byte before the ACK.
        const int badHeaders = c.name.terminated && c.name.bytes.size() == 14 ? 1 : 0;
        ExpectTransferPosts(posts, WM_ENGINE_SENDING, c.shown, badHeaders, {}, 559,
                            WM_ENGINE_SEND_DONE,
                            c.shown + " sent successfully in 2:05 (1146 cps).");
    }
}

}  // namespace
