/*
 * Makes the far end of a line from a pseudo-terminal and publishes its slave path in an
 * environment variable. Open checks for the termios2 calls before it creates the terminal, then
 * moves the terminal into a PtyLineEnd, which owns it. Tests talk through the master, and the
 * variable stays set until the object is destroyed, even after Hangup.
 */
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "tests/dialog/line_end.h"
#include "tests/serial/line_rate.h"
#include "tests/serial/termios2_check.h"
#include "tools/pseudo_terminal.h"

namespace {

class PtyLineEnd : public LineEnd {
public:
    PtyLineEnd(PseudoTerminal terminal, int portNumber)
        : m_terminal(std::move(terminal)), m_variable("ORVENDEL_COM" + std::to_string(portNumber)) {
        setenv(m_variable.c_str(), m_terminal.SlavePath().c_str(), 1);
    }
    ~PtyLineEnd() override { unsetenv(m_variable.c_str()); }

    void Send(const std::string& bytes) override {
        if (::write(m_terminal.MasterFd(), bytes.data(), bytes.size()) !=
            static_cast<ssize_t>(bytes.size())) {
            std::abort();  // a pseudo-terminal takes a few bytes at once
        }
    }

    // Makes one read of at most 4096 bytes, so a longer reply needs further calls. A timeout, a
    // failed poll or a failed read gives an empty vector.
    std::vector<std::uint8_t> Receive(std::chrono::milliseconds wait) override {
        std::vector<std::uint8_t> bytes;
        pollfd pfd{m_terminal.MasterFd(), POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(wait.count())) == 1 && (pfd.revents & POLLIN) != 0) {
            std::uint8_t buffer[4096];
            const ssize_t n = ::read(m_terminal.MasterFd(), buffer, sizeof buffer);
            if (n > 0) {
                bytes.assign(buffer, buffer + n);
            }
        }
        return bytes;
    }

    int Rate() override { return LineRate(m_terminal.MasterFd()); }
    void Hangup() override { m_terminal.CloseMaster(); }

private:
    PseudoTerminal m_terminal;
    std::string m_variable;
};

}  // namespace

std::unique_ptr<LineEnd> LineEnd::Open(int portNumber, std::string* whyNot) {
    // whyNot must not be null: it is overwritten here even when the check passes.
    if (*whyNot = MissingTermios2(); !whyNot->empty()) {
        return nullptr;
    }
    std::optional<PseudoTerminal> terminal = PseudoTerminal::Open(whyNot);
    if (!terminal) {
        return nullptr;
    }
    return std::make_unique<PtyLineEnd>(std::move(*terminal), portNumber);
}
