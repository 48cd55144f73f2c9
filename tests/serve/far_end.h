#pragma once
// What the tests of a running server share: the far end of its line, played by the emulator of
// the remote client on a pseudo-terminal, and the reading of its output.

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/wine_com_port.h"
#include "tools/fd_remote_line.h"
#include "tools/pseudo_terminal.h"
#include "tools/remote_client.h"

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

inline std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

inline FetchRequest Fetch(const std::string& name) {
    FetchRequest request;
    request.name = {name};
    return request;
}

// A far end of the line: a pseudo-terminal whose other end the server opens, by the path of a
// symbolic link when one is given (so that a new far end can appear at the same path).
class FarEnd {
public:
    explicit FarEnd(const std::string& linkPath = {}) {
        std::string error;
        m_terminal = PseudoTerminal::Open(&error);
        if (!m_terminal) {
            ADD_FAILURE() << error;
            return;
        }
        if (!linkPath.empty()) {
            PointLink(linkPath, m_terminal->SlavePath());
        }
        m_line.emplace(m_terminal->MasterFd());
        m_client.emplace(*m_line);
    }

    const std::string& Path() const { return m_terminal->SlavePath(); }
    RemoteClient& Client() { return *m_client; }

private:
    std::optional<PseudoTerminal> m_terminal;
    std::optional<FdRemoteLine> m_line;
    std::optional<RemoteClient> m_client;
};
