// Shortening a name in its middle so that the text around it fits: the words stay whole, the
// name keeps its beginning and its extension, and loses no more than it must.

#include "base/fitted_name.h"

#include <gtest/gtest.h>

#include "base/resource.h"

namespace {

// A room of so many bytes: enough to show the rule without a font.
class ByteRoom : public TextRoom {
public:
    explicit ByteRoom(std::size_t bytes) : m_bytes(bytes) {}
    bool Fits(const std::string& text) const override { return text.size() <= m_bytes; }

private:
    std::size_t m_bytes;
};

std::size_t CodePoints(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

struct ShortenCase {
    const char* name;
    std::size_t keep;
    const char* shortened;
};

TEST(FittedNameTest, ShortensInTheMiddleKeepingTheExtension) {
    const ShortenCase cases[] = {
        {"GAME.DSK", 8, "GAME.DSK"},
        {"GAME.DSK", 20, "GAME.DSK"},
        {"Very Long Adventure Game Title.dsk", 12, "Very L\u2026le.dsk"},
        {"Very Long Adventure Game Title.dsk", 5, "V\u2026.dsk"},
        {"Very Long Adventure Game Title.dsk", 3, "V\u2026sk"},
        {"Very Long Adventure Game Title.dsk", 0, "\u2026"},
        {"NoExtensionAtAll", 6, "NoE\u2026All"},
        {".profile-of-a-disk", 6, ".pr\u2026isk"},  // a leading dot is no extension
        {"Caf\u00E9 \u00E0 Z\u00FCrich.dsk", 10, "Caf\u00E9 \u2026h.dsk"},
    };
    for (const ShortenCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShortenNameMiddle(c.name, c.keep), c.shortened);
    }
}

// Every length of a name of two-, three- and four-byte characters gives whole characters only.
TEST(FittedNameTest, NeverCutsAUtf8Sequence) {
    const std::string name = "\u00E9\u65E5\U0001F600\u00E9\u65E5\U0001F600.dsk";
    for (std::size_t keep = 0; keep < CodePoints(name); ++keep) {
        const std::string shortened = ShortenNameMiddle(name, keep);
        EXPECT_EQ(CodePoints(shortened), keep + 1) << keep;  // the ellipsis is one
        EXPECT_NE(name.find(shortened.substr(0, shortened.find("\u2026"))), std::string::npos);
    }
}

TEST(FittedNameTest, TheWordsStayWholeAndTheNameLosesOnlyWhatItMust) {
    const NamedText text{"Sending ", "Very Long Adventure Game Title (1984).dsk",
                         " in 0:10 (7045 cps)."};
    const std::string whole = text.Whole();
    EXPECT_EQ(FitName(text, ByteRoom(whole.size())), whole);
    // From the shortest form (the words, one ellipsis of three bytes) up, each character of
    // this name is a byte, so the text that fits best fills the room exactly.
    for (std::size_t room = text.before.size() + 3 + text.after.size(); room < whole.size();
         ++room) {
        SCOPED_TRACE(room);
        const std::string fitted = FitName(text, ByteRoom(room));
        EXPECT_EQ(fitted.size(), room) << fitted;
        EXPECT_EQ(fitted.rfind(text.before, 0), 0u);
        EXPECT_EQ(fitted.substr(fitted.size() - text.after.size()), text.after);
    }
    // No room at all: the words still whole, the name down to its ellipsis.
    EXPECT_EQ(FitName(text, ByteRoom(0)), "Sending \u2026 in 0:10 (7045 cps).");
}

TEST(FittedNameTest, SplitsStringsAndSummariesAtTheName) {
    const NamedText sending = NamedString(IDS_SENDING, "A 100% name.dsk");
    EXPECT_EQ(sending.before, "Sending ");
    EXPECT_EQ(sending.name, "A 100% name.dsk");
    EXPECT_EQ(sending.after, "");
    const NamedText exists = NamedString(IDS_FILE_EXISTS, "NEW.DSK");
    EXPECT_EQ(exists.Whole(), "ERROR: NEW.DSK already exists.");
    EXPECT_EQ(exists.after, " already exists.");

    const NamedText summary =
        SplitAfterName("GAME.DSK sent successfully in 2:05 (1146 cps).", "GAME.DSK");
    EXPECT_EQ(summary.name, "GAME.DSK");
    EXPECT_EQ(summary.after, " sent successfully in 2:05 (1146 cps).");
    const NamedText other = SplitAfterName("Track $22, sector $F: bad CRC", "GAME.DSK");
    EXPECT_EQ(other.before, "Track $22, sector $F: bad CRC");
    EXPECT_TRUE(other.name.empty());
}

}  // namespace
