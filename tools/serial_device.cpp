/*
 * Opens a terminal device and sets its line for raw traffic. The present settings are read,
 * changed in memory and applied in one call at the end, so a rate missing from the table is
 * refused before the line is altered.
 */
#include "tools/serial_device.h"

#include <fcntl.h>
#include <termios.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

constexpr std::pair<int, speed_t> kStandardSpeeds[] = {
    {110, B110},       {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

std::optional<speed_t> StandardSpeed(int rate) {
    for (const auto& [bitsPerSecond, speed] : kStandardSpeeds) {
        if (bitsPerSecond == rate) {
            return speed;
        }
    }
    return std::nullopt;
}

// Reads errno, so it must be called right after the call that failed.
std::string Failure(const std::string& path, const char* what) {
    return path + ": " + what + ": " + std::strerror(errno);
}

}  // namespace

std::optional<CFileDescriptor> OpenSerialDevice(const std::string& path, int rate,
                                                std::string* error) {
    // O_NOCTTY keeps the device from becoming the controlling terminal; O_NONBLOCK keeps the open
    // from waiting for a carrier and stays in force on the returned descriptor.
    CFileDescriptor fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.IsValid()) {
        *error = Failure(path, "cannot open");
        return std::nullopt;
    }
    termios settings{};
    if (::tcgetattr(fd.Get(), &settings) != 0) {
        *error = Failure(path, "not a serial device");
        return std::nullopt;
    }
    ::cfmakeraw(&settings);
    // CLOCAL ignores the modem's status lines, and CREAD turns the receiver on.
    settings.c_cflag |= CLOCAL | CREAD;
    // cfmakeraw leaves stop bits and hardware flow control alone.
    settings.c_cflag &= ~(CSTOPB | CRTSCTS);
    // With both at 0, a read does not wait for input.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    // Otherwise the line keeps the speed it had.
    if (rate > 0) {
        const std::optional<speed_t> speed = StandardSpeed(rate);
        if (!speed) {
            *error = path + ": the line speed " + std::to_string(rate) + " is not a standard one";
            return std::nullopt;
        }
        ::cfsetspeed(&settings, *speed);
    }
    if (::tcsetattr(fd.Get(), TCSANOW, &settings) != 0) {
        *error = Failure(path, "cannot set the line");
        return std::nullopt;
    }
    return fd;
}
