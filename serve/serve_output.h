#pragma once
// Where the server's words go: one line per event, and on a terminal a progress bar redrawn in
// place below the last line. Output that is not a terminal (a pipe, the journal) gets the lines
// alone, each handed on as soon as it is complete. The same line of a caller's doing repeated
// shows only so often, with a count (see CRepeatLimiter).

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "serve/repeat_limiter.h"
#include "serve/text_sink.h"

class CServeOutput {
public:
    using Clock = std::chrono::steady_clock;

    // The text goes to `sink`; `stream` is where it ends up, asked for the terminal's width.
    CServeOutput(TextSink& sink, std::FILE* stream, bool bTerminal);

    bool IsTerminal() const { return m_bTerminal; }
    // Hands every line printed to `listener` too (the web page's log).
    void SetLineListener(std::function<void(const std::string&)> listener) {
        m_listener = std::move(listener);
    }
    // The terminal's width in columns, asked anew each time, so a resized window is followed.
    int Columns() const;

    // Prints one line; a progress bar on show is taken away first and drawn again below it.
    void Line(const std::string& text);
    // Prints a line that a caller's bytes or calls could repeat without end (what the engine
    // reports, a refused call), unless it is a repeat held back.
    void CallerLine(const std::string& text, Clock::time_point now = Clock::now());
    // Says the counts of held-back repeats whose period has ended by `now`.
    void SayRepeats(Clock::time_point now = Clock::now());
    // When SayRepeats has something to say next; Clock::time_point::max() when nothing.
    Clock::time_point NextRepeatsDue() const { return m_repeats.NextDue(); }
    // Says every count of held-back repeats now: the program is ending.
    void SayAllRepeats() { SayRepeats(Clock::time_point::max()); }
    // Shows the bar text in place of the previous one (terminal only).
    void ShowProgress(const std::string& text);
    // Takes the bar away (terminal only).
    void EndProgress();

private:
    void Print(const std::string& line);
    std::string EraseBar() const;

    TextSink& m_sink;
    std::FILE* m_stream;
    const bool m_bTerminal;
    std::string m_bar;  // the bar on show; empty when none
    CRepeatLimiter m_repeats;
    std::function<void(const std::string&)> m_listener;
};

// The line that says `count` lines were dropped, as an output (a terminal or not) gets it.
std::string DroppedLinesNote(int count, bool bTerminal);
