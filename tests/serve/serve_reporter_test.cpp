// What the server prints for each engine notification: the window's words, one line each, and
// a progress bar only on a terminal.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "base/notifications.h"
#include "serve/serve_reporter.h"

namespace {

using namespace std::chrono_literals;
using Clock = CServeReporter::Clock;

// Output into memory, as a terminal or as a pipe would get it.
class Captured {
public:
    explicit Captured(bool bTerminal)
        : m_stream(open_memstream(&m_buffer, &m_size)), output(m_stream, bTerminal) {}
    ~Captured() {
        std::fclose(m_stream);
        std::free(m_buffer);
    }
    std::string Text() {
        std::fflush(m_stream);
        return std::string(m_buffer, m_size);
    }

private:
    char* m_buffer = nullptr;
    std::size_t m_size = 0;
    std::FILE* m_stream;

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

    const std::string bar1 = ProgressBarText("GAME.DSK", 111, 10s);
    const std::string bar2 = ProgressBarText("GAME.DSK", 559, 50s);
    EXPECT_EQ(captured.Text(), "Sending GAME.DSK\n" + bar1 +
                                   "\r\x1b[KTrack $22, sector $F: bad CRC\n" + bar1 + "\r\x1b[K" +
                                   bar2 + "\r\x1b[K" + kSummary + "\n");
}

TEST(ServeReporter, TheBarShowsFilePercentRateAndTimeLeft) {
    // 112 sectors (28,672 bytes) in 10 s: 2,867 cps, 114,688 bytes left: 40 s.
    EXPECT_EQ(ProgressBarText("GAME.DSK", 111, 10s),
              "GAME.DSK [####----------------]  20%   2867 cps 0:40 left");
    EXPECT_EQ(ProgressBarText("GAME.DSK", 559, 50s),
              "GAME.DSK [####################] 100%   2867 cps 0:00 left");
    EXPECT_EQ(ProgressBarText("A", 0, 0s), "A [--------------------]   0%      0 cps 0:00 left");
}

}  // namespace
