/*
 * Tries one TCGETS2 on a fresh pseudo-terminal master and turns a failure into text that says why.
 */
#include "tests/serial/termios2_check.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string MissingTermios2() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        return std::string("no pseudo-terminal opens: ") + std::strerror(errno);
    }
    termios2 settings{};
    const bool taken = ioctl(master, TCGETS2, &settings) == 0;
    // Saved before close, which may overwrite errno, so that the text names the ioctl's error.
    const int error = errno;
    close(master);
    if (taken) {
        return {};
    }
    return std::string("this system's terminals lack termios2 (TCGETS2: ") + std::strerror(error) +
           "), as under qemu-user 7.2";
}
