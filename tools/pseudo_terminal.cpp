/*
 * Builds a pseudo-terminal pair, sets it up through the slave and hands both ends to a
 * PseudoTerminal. Open runs the steps in order and returns at the first that fails, with the
 * failing call's name and the errno text in *error.
 */
#include "tools/pseudo_terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Must be called before another library call can change errno.
std::string SystemError(const char* call) {
    return std::string(call) + ": " + std::strerror(errno);
}

bool MakeRaw(int fd, std::string* error) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        *error = SystemError("tcgetattr");
        return false;
    }
    ::cfmakeraw(&settings);
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
        *error = SystemError("tcsetattr");
        return false;
    }
    return true;
}

}  // namespace

PseudoTerminal::PseudoTerminal(CFileDescriptor master, CFileDescriptor slave, std::string slavePath)
    : m_master(std::move(master)), m_slave(std::move(slave)), m_slavePath(std::move(slavePath)) {}

std::optional<PseudoTerminal> PseudoTerminal::Open(std::string* error, Settings wanted) {
    int masterFd = -1;
    int slaveFd = -1;
    if (::openpty(&masterFd, &slaveFd, nullptr, nullptr, nullptr) != 0) {
        *error = SystemError("openpty");
        return std::nullopt;
    }
    CFileDescriptor master(masterFd);
    CFileDescriptor slave(slaveFd);

    char path[256];
    if (::ttyname_r(slave.Get(), path, sizeof path) != 0) {
        *error = SystemError("ttyname_r");
        return std::nullopt;
    }
    // MakeRaw has already filled *error when it returns false.
    if (wanted == Settings::kRaw && !MakeRaw(slave.Get(), error)) {
        return std::nullopt;
    }
    // Keeps both ends out of programs started with exec: an inherited copy of the master would
    // hold the line up after CloseMaster.
    if (::fcntl(master.Get(), F_SETFD, FD_CLOEXEC) != 0 ||
        ::fcntl(slave.Get(), F_SETFD, FD_CLOEXEC) != 0) {
        *error = SystemError("fcntl");
        return std::nullopt;
    }
    return PseudoTerminal(std::move(master), std::move(slave), path);
}
