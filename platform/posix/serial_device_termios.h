#pragma once
// Line settings through termios2, which carries any rate as a number (BOTHER). The kernel's
// termios2 header clashes with <termios.h>, so it stays inside serial_device_termios.cpp.

#include <cstdint>

#include "platform/serial_device.h"

// Reads the rate and framing of the terminal; success or the system's error.
DeviceError ReadTermiosSettings(int fd, LineSettings* pSettings);

// Puts the terminal in raw binary mode (no echo, no line editing, no CR/NL translation, no
// XON/XOFF, no RTS/CTS, reads that never wait) with the given rate and framing, the receiver on
// and modem lines ignored, DTR dropped on the last close. Reads the rate back: a device that
// cannot come within 2% of it fails with kErrorInvalidParameter. Otherwise success or the system's
// error.
DeviceError WriteTermiosSettings(int fd, const LineSettings& settings);
