// What each notification of the serial reader and the engine shows: the status line and its
// tooltip, the title and the five bars, in the window's logic with a fake window.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/notifications.h"
#include "tests/dialog/dialog_fixture.h"

namespace {

// One notification as the engine posts it: a text (by its address) or a number.
struct Note {
    std::uint32_t msg;
    std::string text;
    // Posted only when text is empty; a note that sets neither posts 0.
    std::uintptr_t value = 0;
};

// One row of the table. Its notes go in order to a single window, and status and title are what
// must stand after the last of them. An error row that names a file therefore starts with the
// SENDING or RECEIVING that carries the name, since the error note itself brings none.
struct NotificationCase {
    const char* name;
    std::vector<Note> notes;
    std::string status;
    std::string title;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of its type.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const NotificationCase& c, std::ostream* os) {
    *os << c.name;
}

class NotificationTable : public DialogLogicTest,
                          public testing::WithParamInterface<NotificationCase> {
protected:
    // The texts stay where they are until the handler has copied them, as the engine's do.
    void Post(const std::vector<Note>& notes) {
        for (const Note& note : notes) {
            // An empty text selects the number, so a row cannot post an empty string by its
            // address: CANT_OPEN with "" sends 0, and BAD_CRC with "" and 0x23 sends 35.
            const std::uintptr_t lParam = note.text.empty()
                                              ? note.value
                                              : reinterpret_cast<std::uintptr_t>(note.text.c_str());
            logic->OnNotification(note.msg, lParam);
        }
    }
};

// The bad-CRC rows expect the sector number split by 16: 0x23 is 35 = 2 * 16 + 3, hence track $02,
// sector $3, and 559 is 34 * 16 + 15, hence track $22, sector $F. The rows with control characters
// expect each such byte as \x and two hex digits, so a newline in a name becomes \x0a and cannot
// break the line, while the UTF-8 bytes of a letter beyond ASCII pass unchanged.
TEST_P(NotificationTable, ShowsItsStatusTitleAndTooltip) {
    const NotificationCase& c = GetParam();
    Start();
    Post(c.notes);
    EXPECT_EQ(view.status, c.status);
    EXPECT_EQ(view.statusTip, Tip(c.status));
    EXPECT_EQ(view.title, c.title);
    // No row posts WM_ENGINE_PROGRESS, so the bars must still stand at 0.
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(view.bars[k], 0) << "bar " << k;
    }
}

// Without a job running the title goes back to the program's name with every other status; a
// transfer's start names the file even so.
INSTANTIATE_TEST_SUITE_P(
    EachNotification, NotificationTable,
    testing::Values(
        NotificationCase{"Sending",
                         {{WM_ENGINE_SENDING, "GAME.DSK"}},
                         "Sending GAME.DSK",
                         "Orvendel - GAME.DSK"},
        NotificationCase{"Receiving",
                         {{WM_ENGINE_RECEIVING, "NEW 1.DSK"}},
                         "Receiving NEW 1.DSK",
                         "Orvendel - NEW 1.DSK"},
        NotificationCase{"CantOpen",
                         {{WM_ENGINE_SENDING, "GAME.DSK"}, {WM_ENGINE_CANT_OPEN, ""}},
                         "ERROR: GAME.DSK can't be opened.",
                         "Orvendel"},
        NotificationCase{"NotImage",
                         {{WM_ENGINE_SENDING, "NOTES.TXT"}, {WM_ENGINE_NOT_IMAGE, ""}},
                         "ERROR: NOTES.TXT is not a 140K disk image.",
                         "Orvendel"},
        NotificationCase{"FileExists",
                         {{WM_ENGINE_RECEIVING, "OLD.DSK"}, {WM_ENGINE_FILE_EXISTS, ""}},
                         "ERROR: OLD.DSK already exists.",
                         "Orvendel"},
        NotificationCase{"DiskFull",
                         {{WM_ENGINE_RECEIVING, "BIG.DSK"}, {WM_ENGINE_DISK_FULL, ""}},
                         "ERROR: BIG.DSK doesn't fit on disk.",
                         "Orvendel"},
        NotificationCase{"BadCrcNamesTrackAndSector",
                         {{WM_ENGINE_BAD_CRC, "", 0x23}},
                         "Track $02, sector $3: bad CRC",
                         "Orvendel"},
        NotificationCase{"BadCrcLastSector",
                         {{WM_ENGINE_BAD_CRC, "", 559}},
                         "Track $22, sector $F: bad CRC",
                         "Orvendel"},
        NotificationCase{"BadHeader",
                         {{WM_ENGINE_BAD_HEADER, ""}},
                         "ERROR: Bad header byte received.",
                         "Orvendel"},
        NotificationCase{"SendDone",
                         {{WM_ENGINE_SENDING, "GAME.DSK"},
                          {WM_ENGINE_SEND_DONE, "GAME.DSK sent in 0:42 (3413 cps)."}},
                         "GAME.DSK sent in 0:42 (3413 cps).",
                         "Orvendel"},
        NotificationCase{"ReceiveDone",
                         {{WM_ENGINE_RECEIVING, "NEW.DSK"},
                          {WM_ENGINE_RECEIVE_DONE, "NEW.DSK receive ABORTED after 0:03 (0 cps)."}},
                         "NEW.DSK receive ABORTED after 0:03 (0 cps).",
                         "Orvendel"},
        NotificationCase{"ANameThatWouldClearTheScreen",
                         {{WM_ENGINE_SENDING, "\x1b[2J"}},
                         "Sending \\x1b[2J",
                         "Orvendel - \\x1b[2J"},
        NotificationCase{"ANameWithANewLine",
                         {{WM_ENGINE_RECEIVING, "A\nCall from 10"}},
                         "Receiving A\\x0aCall from 10",
                         "Orvendel - A\\x0aCall from 10"},
        NotificationCase{"AnErrorNamesItEscaped",
                         {{WM_ENGINE_RECEIVING, "\x1b]0;owned\x07"}, {WM_ENGINE_FILE_EXISTS, ""}},
                         "ERROR: \\x1b]0;owned\\x07 already exists.",
                         "Orvendel"},
        NotificationCase{"ASummaryNamesItEscaped",
                         {{WM_ENGINE_RECEIVING, "A\tB.DSK"},
                          {WM_ENGINE_RECEIVE_DONE, "A\tB.DSK received in 0:42 (3413 cps)."}},
                         "A\\x09B.DSK received in 0:42 (3413 cps).",
                         "Orvendel"},
        NotificationCase{"ANameBeyondAsciiStaysAsItIs",
                         {{WM_ENGINE_SENDING, "Spiel f\u00fcr 2.dsk"}},
                         "Sending Spiel f\u00fcr 2.dsk",
                         "Orvendel - Spiel f\u00fcr 2.dsk"},
        NotificationCase{"LineGoneWithoutAJob",
                         {{WM_SERIAL_LINE_GONE, ""}},
                         "The serial device stopped answering. Check the cable, then Disconnect "
                         "and Connect.",
                         "Orvendel"},
        NotificationCase{"ANumberOfNoHandlerChangesNothing",
                         {{WM_NETWORK_EVENT, ""}, {WM_USER + 77, ""}},
                         "Ready.",
                         "Orvendel"}),
    [](const testing::TestParamInfo<NotificationCase>& info) { return info.param.name; });

struct ProgressCase {
    std::uintptr_t p;
    int bar;  // 0: no bar moves
    // Not compared with anything when bar is 0, because no k in the test's loop matches it.
    int position;
};

void PrintTo(const ProgressCase& c, std::ostream* os) {
    *os << "p " << c.p;
}

class ProgressTable : public DialogLogicTest, public testing::WithParamInterface<ProgressCase> {};

// p = chunk * 112 + place in chunk; bar k shows chunk k - 1, and values past the image move
// nothing.
TEST_P(ProgressTable, MovesOneBar) {
    const ProgressCase& c = GetParam();
    Start();
    logic->OnNotification(WM_ENGINE_PROGRESS, c.p);
    for (int k = 1; k <= 5; ++k) {
        // Checking all five bars catches a value that moves a neighbour as well as its own bar.
        // For a row with bar 0 each of them must stay at 0.
        EXPECT_EQ(view.bars[k], k == c.bar ? c.position : 0) << "bar " << k;
    }
    // Progress belongs to the bars alone and must leave the status text as it was.
    EXPECT_EQ(view.status, "Ready.");
}

// The rows sit on the edges of the chunks: 111 is the last place of bar 1 and 112 the first of bar
// 2. In the middle, 300 is 2 * 112 + 76, so bar 3 stands at 76. At the end, 559 is 4 * 112 + 111,
// the last place of bar 5, while 560 would need a sixth bar. The largest uintptr_t guards against
// narrowing before the range check, since as an int it would become -1.
INSTANTIATE_TEST_SUITE_P(
    EachBar, ProgressTable,
    testing::Values(ProgressCase{1, 1, 1}, ProgressCase{111, 1, 111}, ProgressCase{112, 2, 0},
                    ProgressCase{300, 3, 76}, ProgressCase{447, 4, 111}, ProgressCase{559, 5, 111},
                    ProgressCase{560, 0, 0},
                    ProgressCase{std::numeric_limits<std::uintptr_t>::max(), 0, 0}),
    [](const testing::TestParamInfo<ProgressCase>& info) {
        // gtest requires distinct test names, so two rows must not share the same p.
        return "p" + std::to_string(info.param.p);
    });

// A name too long for the status line gives up characters from its middle; the words around it
// and the tooltip stay whole.
TEST_F(DialogLogicTest, ALongNameIsShortenedInTheStatusLineAndWholeInTheTooltip) {
    Start();
    // The full text would take 46 characters. "Receiving " uses 10 of the 30, which leaves 20 for
    // the 36-character name: 10 from its front, one for the ellipsis and 9 from its end.
    view.room.width = 30;
    const std::string name = "A VERY LONG NAME OF A DISK IMAGE.DSK";
    logic->OnNotification(WM_ENGINE_RECEIVING, reinterpret_cast<std::uintptr_t>(name.c_str()));
    EXPECT_EQ(view.status, "Receiving A VERY LON\u2026IMAGE.DSK");
    EXPECT_EQ(view.statusTip, Tip("Receiving " + name));

    // The words after the name take 29 characters, so 34 leaves 5 for the name: its first letter,
    // the ellipsis and its last three letters.
    view.room.width = 34;
    const std::string summary = name + " received in 0:42 (3413 cps).";
    // Here the name arrives inside a finished sentence, yet the cut must fall within the name and
    // spare the time and speed behind it.
    logic->OnNotification(WM_ENGINE_RECEIVE_DONE,
                          reinterpret_cast<std::uintptr_t>(summary.c_str()));
    EXPECT_EQ(view.status, "A\u2026DSK received in 0:42 (3413 cps).");
    EXPECT_EQ(view.statusTip, Tip(summary));
}

TEST_F(DialogLogicTest, StartsDisconnectedReadyWithEmptyBars) {
    Start("3", "2000", "");
    EXPECT_EQ(view.status, "Ready.");
    EXPECT_EQ(view.title, "Orvendel");
    EXPECT_EQ(view.port, "3");
    EXPECT_EQ(view.speed, "2400");  // the next rate the port supports
    EXPECT_FALSE(view.connected);
    EXPECT_EQ(view.buttonText, "&Connect");
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(view.bars[k], 0) << "bar " << k;
    }
    // Start was given an empty folder, so the current directory of the process is the one served.
    EXPECT_EQ(view.statusTip, "Ready.\nServing " + Utf8(std::filesystem::current_path()));
    EXPECT_TRUE(view.messages.empty());
    // Starting up saves nothing, even though the speed shown differs from the one passed in.
    EXPECT_EQ(settings.saves, 0);
}

}  // namespace
