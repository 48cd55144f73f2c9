#pragma once
// A real pseudo-terminal for serial tests: the port under test opens the slave by its path, the
// test plays the far end on the master. The test keeps its own slave descriptor open, so the
// master never sees a hang-up between the port's opens and the test can read the line settings.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pseudo_terminal.h"

class PtyPair {
public:
    // Throws when no pseudo-terminal can be opened.
    PtyPair();

    const std::string& SlavePath() const { return m_terminal.SlavePath(); }
    int MasterFd() const { return m_terminal.MasterFd(); }
    int SlaveFd() const { return m_terminal.SlaveFd(); }

    // Sends bytes towards the port; fails the test if they cannot all go.
    void SendToPort(const std::vector<std::uint8_t>& bytes);
    void SendToPort(const std::string& text);
    // What the port sent, read until nothing has come for `quiet` (or 10 s have passed).
    std::vector<std::uint8_t> ReceiveFromPort(
        std::chrono::milliseconds quiet = std::chrono::milliseconds(200));
    // The far end goes away, as an unplugged adapter does.
    void Hangup();

private:
    // The slave starts with the kernel's line settings, so what a test reads back is what the
    // port under test set.
    PseudoTerminal m_terminal;
};
