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

    explicit CServeReporter(CServeOutput& output) : m_output(output) {}

    // Shows an engine notification as of `now`; false when the number is not the engine's.
    bool Report(std::uint32_t msg, std::uintptr_t lParam, Clock::time_point now = Clock::now());

private:
    void StartTransfer(std::uintptr_t lParam, int nStatusID, Clock::time_point now);
    void ShowFileError(int nStatusID);
    void ShowProgress(std::uintptr_t lParam, Clock::time_point now);
    void ShowSummary(std::uintptr_t lParam);

    CServeOutput& m_output;
    std::string m_fileName;
    Clock::time_point m_start{};
    Clock::time_point m_lastDraw{};
};

// The progress bar after progress value p (0 to 559) of a transfer running for `elapsed`:
// the file, a bar, the percentage, the rate so far and the time left at that rate.
std::string ProgressBarText(const std::string& fileName, int p,
                            std::chrono::steady_clock::duration elapsed);
