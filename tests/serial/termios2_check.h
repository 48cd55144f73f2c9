#pragma once
// Whether this system's terminals take termios2, the calls the serial port sets its line with.
// Real Linux kernels do; qemu-user 7.2 (Debian 12) does not pass them on, so an emulated test
// run cannot open a port.

#include <string>

// Why a pseudo-terminal here cannot take termios2, or empty when it can.
std::string MissingTermios2();
