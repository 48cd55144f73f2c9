#pragma once
// Where the server's words go: one line per event, and on a terminal a progress bar redrawn in
// place below the last line. Output that is not a terminal (a pipe, the journal) gets the lines
// alone, each written out as soon as it is complete.

#include <cstdio>
#include <string>

class CServeOutput {
public:
    CServeOutput(std::FILE* stream, bool bTerminal);

    bool IsTerminal() const { return m_bTerminal; }
    // The terminal's width in columns, asked anew each time, so a resized window is followed.
    int Columns() const;

    // Prints one line; a progress bar on show is taken away first and drawn again below it.
    void Line(const std::string& text);
    // Shows the bar text in place of the previous one (terminal only).
    void ShowProgress(const std::string& text);
    // Takes the bar away (terminal only).
    void EndProgress();

private:
    void EraseBar();
    void DrawBar();

    std::FILE* m_stream;
    const bool m_bTerminal;
    std::string m_bar;  // the bar on show; empty when none
};
