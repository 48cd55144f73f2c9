#include "serve/serve_output.h"

#include "platform/terminal_width.h"

namespace {

// Back to the start of the line and clear it.
constexpr const char* kEraseLine = "\r\x1b[K";

}  // namespace

CServeOutput::CServeOutput(std::FILE* stream, bool bTerminal)
    : m_stream(stream), m_bTerminal(bTerminal) {}

int CServeOutput::Columns() const {
    return TerminalWidth(m_stream);
}

void CServeOutput::Line(const std::string& text) {
    EraseBar();
    std::fputs(text.c_str(), m_stream);
    std::fputc('\n', m_stream);
    DrawBar();
    std::fflush(m_stream);
}

void CServeOutput::ShowProgress(const std::string& text) {
    if (!m_bTerminal) {
        return;
    }
    EraseBar();
    m_bar = text;
    DrawBar();
    std::fflush(m_stream);
}

void CServeOutput::EndProgress() {
    if (m_bar.empty()) {
        return;
    }
    EraseBar();
    m_bar.clear();
    std::fflush(m_stream);
}

void CServeOutput::EraseBar() {
    if (!m_bar.empty()) {
        std::fputs(kEraseLine, m_stream);
    }
}

void CServeOutput::DrawBar() {
    std::fputs(m_bar.c_str(), m_stream);
}
