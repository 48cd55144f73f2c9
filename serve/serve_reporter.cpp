/*
 * Turns the engine's messages into lines and a progress bar. A start message sets the file name
 * and start time that later error and progress messages rely on; progress is drawn on a terminal
 * alone, at a limited pace, and a summary takes the bar away. In the bar's text the figures are
 * made first, the bar gets the columns to spare, and the name is fitted last.
 */
#include "serve/serve_reporter.h"

#include <algorithm>
#include <iterator>

#include "base/fitted_name.h"
#include "base/notifications.h"
#include "base/protocol.h"
#include "base/resource.h"
#include "base/string_table.h"
#include "base/transfer_rate.h"
#include "serve/terminal_columns.h"

namespace {

constexpr int kSectors = protocol::kImageSectors;
constexpr int kBarWidth = 20;
// A bar narrower than this says nothing the percentage does not; the line goes without it.
constexpr int kShortestBar = 5;
// A terminal redraws the bar at most this often; the last sector always shows.
constexpr std::chrono::milliseconds kRedrawInterval{100};

// A terminal line of so many columns.
class TerminalRoom : public TextRoom {
public:
    explicit TerminalRoom(std::size_t columns) : m_columns(columns) {}
    bool Fits(const std::string& text) const override { return TerminalColumns(text) <= m_columns; }

private:
    const std::size_t m_columns;
};

}  // namespace

std::string ProgressBarText(const std::string& fileName, int p,
                            std::chrono::steady_clock::duration elapsed, const ProgressRoom& room) {
    // p counts sectors from 0, so the first report already stands for one sector done.
    const int sectorsDone = p + 1;
    const std::int64_t bytesDone = std::int64_t{sectorsDone} * protocol::kSectorBytes;
    const std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // Within the first millisecond there is no time to divide by, so the rate and the time left
    // stay 0.
    const std::int64_t rate = ms > 0 ? TransferRate(bytesDone, ms, room.lineRate) : 0;
    const std::int64_t secondsLeft = rate > 0 ? (protocol::kImageBytes - bytesDone) / rate : 0;
    const std::string figures =
        FormatString(IDS_PROGRESS, sectorsDone * 100 / kSectors, static_cast<int>(rate),
                     static_cast<int>(secondsLeft / 60), static_cast<int>(secondsLeft % 60));

    // The last column stays free, since a terminal may wrap a full line and the erase code then
    // clears one row alone.
    const std::size_t usable = room.columns > 1 ? static_cast<std::size_t>(room.columns) - 1 : 0;
    // Four characters go around the bar; std::size also counts the literal's closing null, hence
    // the 1 taken off.
    const std::size_t wholeLine =
        TerminalColumns(fileName) + TerminalColumns(figures) + std::size(" [] ") - 1;
    // Both are unsigned, so a plain subtraction would wrap to a huge width when the name and
    // figures overfill the line.
    const std::size_t spare = usable > wholeLine ? usable - wholeLine : 0;
    const auto barWidth = static_cast<int>(std::min<std::size_t>(spare, kBarWidth));
    std::string after = " " + figures;
    if (barWidth >= kShortestBar) {
        // Rounded down, so the bar is full at the last sector only: with 12 columns, halfway gives
        // 6 filled and 6 empty.
        const int filled = sectorsDone * barWidth / kSectors;
        after = " [" + std::string(filled, '#') + std::string(barWidth - filled, '-') + "]" + after;
    }
    const std::string line = FitName({{}, fileName, after}, TerminalRoom(usable));
    return CutToColumns(line, usable);
}

bool CServeReporter::Report(std::uint32_t msg, std::uintptr_t lParam, Clock::time_point now) {
    switch (msg) {
        case WM_ENGINE_SENDING:
            StartTransfer(lParam, IDS_SENDING, now);
            return true;
        case WM_ENGINE_RECEIVING:
            StartTransfer(lParam, IDS_RECEIVING, now);
            return true;
        case WM_ENGINE_CANT_OPEN:
            ShowFileError(IDS_CANT_OPEN);
            return true;
        case WM_ENGINE_NOT_IMAGE:
            ShowFileError(IDS_NOT_IMAGE);
            return true;
        case WM_ENGINE_FILE_EXISTS:
            ShowFileError(IDS_FILE_EXISTS);
            return true;
        case WM_ENGINE_DISK_FULL:
            ShowFileError(IDS_DISK_FULL);
            return true;
        case WM_ENGINE_PROGRESS:
            ShowProgress(lParam, now);
            return true;
        case WM_ENGINE_SEND_DONE:
        case WM_ENGINE_RECEIVE_DONE:
            ShowSummary(lParam);
            return true;
        case WM_ENGINE_BAD_HEADER:
            m_output.CallerLine(LoadString(IDS_BAD_HEADER));
            return true;
        case WM_ENGINE_BAD_CRC:
            m_output.CallerLine(FormatString(IDS_BAD_CRC, protocol::TrackOfSectorNumber(lParam),
                                             protocol::SectorOfSectorNumber(lParam)));
            return true;
        default:
            return false;
    }
}

void CServeReporter::StartTransfer(std::uintptr_t lParam, int nStatusID, Clock::time_point now) {
    m_fileName = NotifiedText(lParam);
    m_start = now;
    // Forgets the previous transfer's last draw, so the redraw interval does not hold back the
    // first progress of this one.
    m_lastDraw = Clock::time_point{};
    m_output.CallerLine(FormatString(nStatusID, m_fileName.c_str()));
}

// Shows the name kept by the last StartTransfer, so a start has to be reported before an error
// about its file.
void CServeReporter::ShowFileError(int nStatusID) {
    m_output.CallerLine(FormatString(nStatusID, m_fileName.c_str()));
}

// Values past the last sector name no place on the disk and are ignored.
void CServeReporter::ShowProgress(std::uintptr_t lParam, Clock::time_point now) {
    if (!m_output.IsTerminal() || lParam >= static_cast<std::uintptr_t>(kSectors)) {
        return;
    }
    const int p = static_cast<int>(lParam);
    if (now - m_lastDraw < kRedrawInterval && p != kSectors - 1) {
        return;
    }
    m_lastDraw = now;
    m_output.ShowProgress(
        ProgressBarText(m_fileName, p, now - m_start, {m_output.Columns(), m_nLineRate}));
}

void CServeReporter::ShowSummary(std::uintptr_t lParam) {
    // Goes first, as a bar still on show would be drawn again below the summary.
    m_output.EndProgress();
    m_output.CallerLine(NotifiedText(lParam));
}
