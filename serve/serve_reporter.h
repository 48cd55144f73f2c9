#pragma once
// Puts each engine notification into the window's own words: the request, refusals, bad
// sectors, stray header bytes and the summary, one line each; progress as a bar on a terminal.

#include <chrono>
#include <cstdint>
#include <string>

#include "serve/serve_output.h"

class CServeReporter {
public:
    using Clock = std::chrono::steady_clock;

    // nLineRate: the line's speed in bit/s, which no rate shown exceeds; 0 when not known.
    explicit CServeReporter(CServeOutput& output, std::int32_t nLineRate = 0)
        : m_output(output), m_nLineRate(nLineRate) {}

    // Shows an engine notification as of `now`; false when the number is not the engine's.
    bool Report(std::uint32_t msg, std::uintptr_t lParam, Clock::time_point now = Clock::now());

private:
    void StartTransfer(std::uintptr_t lParam, int nStatusID, Clock::time_point now);
    void ShowFileError(int nStatusID);
    void ShowProgress(std::uintptr_t lParam, Clock::time_point now);
    void ShowSummary(std::uintptr_t lParam);

    CServeOutput& m_output;
    const std::int32_t m_nLineRate;
    std::string m_fileName;
    Clock::time_point m_start{};
    Clock::time_point m_lastDraw{};
};

// What bounds the progress line: the terminal's width and the line's speed in bit/s (0: not
// known).
struct ProgressRoom {
    int columns = 80;
    std::int32_t lineRate = 0;
};

// The progress line after progress value p (0 to 559) of a transfer running for `elapsed`: the
// file, a bar, the percentage, the rate so far and the time left at that rate. It leaves the
// terminal's last column free, so the cursor never wraps and the next redraw replaces it; the
// bar gives way first, then the name is shortened in its middle.
std::string ProgressBarText(const std::string& fileName, int p,
                            std::chrono::steady_clock::duration elapsed, const ProgressRoom& room);
