/*
 * Joins log lines and a progress bar on one sink, with m_bar as the record of what stands on the
 * bottom line: while it is set, whatever is printed erases it first, and a line draws it again.
 * Lines of a caller's doing pass through m_repeats before they are printed.
 */
#include "serve/serve_output.h"

#include "base/resource.h"
#include "base/string_table.h"
#include "platform/terminal_width.h"

namespace {

// Back to the start of the line and clear it.
constexpr const char* kEraseLine = "\r\x1b[K";

}  // namespace

CServeOutput::CServeOutput(TextSink& sink, std::FILE* stream, bool bTerminal)
    : m_sink(sink), m_stream(stream), m_bTerminal(bTerminal) {}

int CServeOutput::Columns() const {
    return TerminalWidth(m_stream);
}

void CServeOutput::Line(const std::string& text) {
    Print(text);
}

void CServeOutput::CallerLine(const std::string& text, Clock::time_point now) {
    for (const std::string& line : m_repeats.Offer(text, now)) {
        Print(line);
    }
}

void CServeOutput::SayRepeats(Clock::time_point now) {
    for (const std::string& line : m_repeats.Due(now)) {
        Print(line);
    }
}

void CServeOutput::Print(const std::string& line) {
    if (m_listener) {
        m_listener(line);
    }
    // The erase, the line and the bar go as one piece, so nothing else put to the sink can come
    // between them.
    m_sink.Put(EraseBar() + line + "\n" + m_bar);
}

void CServeOutput::ShowProgress(const std::string& text) {
    if (!m_bTerminal) {
        return;
    }
    // Taken before m_bar changes: it must tell whether the old bar is on show, not the new one.
    const std::string erase = EraseBar();
    m_bar = text;
    m_sink.Put(erase + m_bar);
}

void CServeOutput::EndProgress() {
    if (m_bar.empty()) {
        return;
    }
    m_sink.Put(EraseBar());
    m_bar.clear();
}

std::string CServeOutput::EraseBar() const {
    return m_bar.empty() ? std::string() : kEraseLine;
}

// The note comes wherever the output stopped: on a terminal, maybe behind a bar.
std::string DroppedLinesNote(int count, bool bTerminal) {
    const std::string note =
        count == 1 ? LoadString(IDS_LINE_DROPPED) : FormatString(IDS_LINES_DROPPED, count);
    return (bTerminal ? kEraseLine : "") + note + "\n";
}
