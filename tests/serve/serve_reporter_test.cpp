// What the server prints for each engine notification: the window's words, one line each, and
// a progress bar only on a terminal.

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/notifications.h"
#include "serve/serve_reporter.h"
#include "serve/terminal_columns.h"

namespace {

using namespace std::chrono_literals;
using Clock = CServeReporter::Clock;

// Output into memory, as a terminal or as a pipe would get it.
class Captured : public TextSink {
public:
    explicit Captured(bool bTerminal) : output(*this, stdout, bTerminal) {}
    void Put(std::string text) override { m_text += text; }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;

public:
    CServeOutput output;
};

std::uintptr_t Address(const char* text) {
    return reinterpret_cast<std::uintptr_t>(text);
}

struct ReportCase {
    const char* name;
    std::uint32_t msg;
    std::uintptr_t lParam;
    const char* line;
};

class ServeReporterTest : public testing::TestWithParam<ReportCase> {};

// Each notification after a start naming GAME.DSK.
TEST_P(ServeReporterTest, PrintsTheWindowsWords) {
    const ReportCase& c = GetParam();
    Captured captured(false);
    CServeReporter reporter(captured.output);
    ASSERT_TRUE(reporter.Report(WM_ENGINE_SENDING, Address("GAME.DSK")));
    ASSERT_TRUE(reporter.Report(c.msg, c.lParam));
    EXPECT_EQ(captured.Text(), std::string("Sending GAME.DSK\n") + c.line + "\n");
}

const char kSummary[] = "GAME.DSK sent successfully in 2:05 (1146 cps).";

INSTANTIATE_TEST_SUITE_P(
    Table, ServeReporterTest,
    testing::Values(
        ReportCase{"Receiving", WM_ENGINE_RECEIVING, Address("NEW.DSK"), "Receiving NEW.DSK"},
        ReportCase{"CantOpen", WM_ENGINE_CANT_OPEN, 0, "ERROR: GAME.DSK can't be opened."},
        ReportCase{"NotImage", WM_ENGINE_NOT_IMAGE, 0, "ERROR: GAME.DSK is not a 140K disk image."},
        ReportCase{"Exists", WM_ENGINE_FILE_EXISTS, 0, "ERROR: GAME.DSK already exists."},
        ReportCase{"DiskFull", WM_ENGINE_DISK_FULL, 0, "ERROR: GAME.DSK doesn't fit on disk."},
        ReportCase{"BadHeader", WM_ENGINE_BAD_HEADER, 0, "ERROR: Bad header byte received."},
        ReportCase{"BadCrcFirst", WM_ENGINE_BAD_CRC, 0, "Track $00, sector $0: bad CRC"},
        ReportCase{"BadCrcChunk", WM_ENGINE_BAD_CRC, 112, "Track $07, sector $0: bad CRC"},
        ReportCase{"BadCrcLast", WM_ENGINE_BAD_CRC, 559, "Track $22, sector $F: bad CRC"},
        ReportCase{"SendDone", WM_ENGINE_SEND_DONE, Address(kSummary), kSummary},
        ReportCase{"ReceiveDone", WM_ENGINE_RECEIVE_DONE, Address(kSummary), kSummary}),
    [](const testing::TestParamInfo<ReportCase>& info) { return info.param.name; });

struct NameCase {
    const char* name;
    std::string sent;   // as the remote machine sent it
    std::string shown;  // as the log shows it
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class ServeReporterNameTest : public testing::TestWithParam<NameCase> {};

// A name from the line never reaches the terminal or the journal as control characters: it
// would clear the screen, set the title or forge a line of its own.
TEST_P(ServeReporterNameTest, ShowsWhatWouldNotPrintAsEscapes) {
    const NameCase& c = GetParam();
    Captured captured(false);
    CServeReporter reporter(captured.output);
    const std::string summary = c.sent + " received successfully in 0:12 (11520 cps).";
    reporter.Report(WM_ENGINE_RECEIVING, Address(c.sent.c_str()));
    reporter.Report(WM_ENGINE_FILE_EXISTS, 0);
    reporter.Report(WM_ENGINE_RECEIVE_DONE, Address(summary.c_str()));
    EXPECT_EQ(captured.Text(), "Receiving " + c.shown + "\nERROR: " + c.shown +
                                   " already exists.\n" + c.shown +
                                   " received successfully in 0:12 (11520 cps).\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServeReporterNameTest,
    testing::Values(NameCase{"ClearScreen", "\x1b[2J", "\\x1b[2J"},
                    NameCase{"TerminalTitle", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
                    NameCase{"ForgedLine", "A\nCall from 10", "A\\x0aCall from 10"},
                    NameCase{"NotUtf8", "f\xfcr.dsk", "f\\xfcr.dsk"},
                    NameCase{"Utf8StaysAsItIs", "f\xc3\xbcr.dsk", "f\xc3\xbcr.dsk"}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

TEST(ServeReporter, ProgressIsNoLineAndNotificationsOfOthersAreNotItsOwn) {
    Captured captured(false);
    CServeReporter reporter(captured.output);
    reporter.Report(WM_ENGINE_RECEIVING, Address("NEW.DSK"));
    for (std::uintptr_t p = 0; p < 560; ++p) {
        EXPECT_TRUE(reporter.Report(WM_ENGINE_PROGRESS, p));
    }
    EXPECT_FALSE(reporter.Report(WM_SERIAL_DATA, 3));
    EXPECT_EQ(captured.Text(), "Receiving NEW.DSK\n");
}

TEST(ServeReporter, OnATerminalTheBarIsRedrawnInPlaceAndMakesWayForLines) {
    Captured captured(true);
    CServeReporter reporter(captured.output);
    const Clock::time_point start = Clock::now();
    reporter.Report(WM_ENGINE_SENDING, Address("GAME.DSK"), start);
    reporter.Report(WM_ENGINE_PROGRESS, 111, start + 10s);
    reporter.Report(WM_ENGINE_PROGRESS, 112, start + 10s + 1ms);  // too soon to redraw
    reporter.Report(WM_ENGINE_BAD_CRC, 0x22F, start + 11s);
    reporter.Report(WM_ENGINE_PROGRESS, 559, start + 50s);
    reporter.Report(WM_ENGINE_SEND_DONE, Address(kSummary), start + 50s);

    const ProgressRoom room{captured.output.Columns(), 0};
    const std::string bar1 = ProgressBarText("GAME.DSK", 111, 10s, room);
    const std::string bar2 = ProgressBarText("GAME.DSK", 559, 50s, room);
    EXPECT_EQ(captured.Text(), "Sending GAME.DSK\n" + bar1 +
                                   "\r\x1b[KTrack $22, sector $F: bad CRC\n" + bar1 + "\r\x1b[K" +
                                   bar2 + "\r\x1b[K" + kSummary + "\n");
}

TEST(ServeReporter, TheBarShowsFilePercentRateAndTimeLeft) {
    const ProgressRoom room{80, 0};
    // 112 sectors (28,672 bytes) in 10 s: 2,867 cps, 114,688 bytes left: 40 s.
    EXPECT_EQ(ProgressBarText("GAME.DSK", 111, 10s, room),
              "GAME.DSK [####----------------]  20%   2867 cps 0:40 left");
    EXPECT_EQ(ProgressBarText("GAME.DSK", 559, 50s, room),
              "GAME.DSK [####################] 100%   2867 cps 0:00 left");
    EXPECT_EQ(ProgressBarText("A", 0, 0s, room),
              "A [--------------------]   0%      0 cps 0:00 left");
    // 28,672 bytes in 10.9 s: 2,630 cps, where whole seconds would have made it 2,867.
    EXPECT_EQ(ProgressBarText("GAME.DSK", 111, 10900ms, room),
              "GAME.DSK [####----------------]  20%   2630 cps 0:43 left");
}

// The whole image in 10.9 s would be 13,152 cps; a 115,200 bit/s line carries 11,520.
TEST(ServeReporter, NoRateExceedsWhatTheLineCarries) {
    EXPECT_EQ(ProgressBarText("GAME.DSK", 559, 10900ms, {80, 115200}),
              "GAME.DSK [####################] 100%  11520 cps 0:00 left");
    EXPECT_EQ(ProgressBarText("GAME.DSK", 559, 10900ms, {80, 0}),
              "GAME.DSK [####################] 100%  13152 cps 0:00 left");
}

std::string NameOf(std::size_t length) {
    std::string name = "Very Long Adventure Game Title (1984)(Publisher)(Disk 1 of 2)";
    while (name.size() < length) {
        name += " and more";
    }
    return length < 5 ? name.substr(0, length) : name.substr(0, length - 4) + ".dsk";
}

// At each width the line leaves the last column free and keeps the figures whole; a name that
// fits stays whole, a longer one keeps its beginning and its extension around an ellipsis.
TEST(ServeReporter, TheProgressLineNeverExceedsTheTerminal) {
    const std::string figures = "  20%   2630 cps 0:43 left";
    for (const int width : {40, 80, 200}) {
        for (const std::size_t length : {1, 47, 200}) {
            const std::string name = NameOf(length);
            SCOPED_TRACE(std::to_string(width) + " columns, " + name);
            const std::string line = ProgressBarText(name, 111, 10900ms, {width, 0});
            EXPECT_LT(TerminalColumns(line), static_cast<std::size_t>(width));
            ASSERT_GE(line.size(), figures.size());
            EXPECT_EQ(line.substr(line.size() - figures.size()), figures);
            const std::size_t nameEnd = std::min(line.find(" ["), line.size() - figures.size());
            const std::string shownName = line.substr(0, nameEnd);
            if (length + figures.size() < static_cast<std::size_t>(width)) {
                EXPECT_EQ(shownName, name);
                continue;
            }
            // Shortened, and only as much as needed: the line fills every column but the last.
            EXPECT_EQ(TerminalColumns(line), static_cast<std::size_t>(width) - 1);
            const std::size_t ellipsis = shownName.find("\u2026");
            ASSERT_NE(ellipsis, std::string::npos) << line;
            const std::string head = shownName.substr(0, ellipsis);
            const std::string tail = shownName.substr(ellipsis + std::strlen("\u2026"));
            EXPECT_FALSE(head.empty());
            EXPECT_EQ(name.rfind(head, 0), 0u);
            EXPECT_EQ(name.substr(name.size() - tail.size()), tail);
            EXPECT_EQ(tail.substr(tail.size() - 4), ".dsk");
        }
    }
}

// The width comes from the terminal itself, asked anew at each redraw, so a resize is followed.
TEST(ServeReporter, TheWidthIsTheTerminalsOwn) {
    winsize size{24, 40, 0, 0};
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    std::FILE* stream = fdopen(slave, "w");
    ASSERT_NE(stream, nullptr);
    Captured captured(true);
    CServeOutput output(captured, stream, true);
    EXPECT_EQ(output.Columns(), 40);
    size.ws_col = 132;
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
    EXPECT_EQ(output.Columns(), 132);
    std::fclose(stream);
    close(master);
}

}  // namespace
