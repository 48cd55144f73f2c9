#pragma once
// The one translation of a system error number into the code the serial device layer reports,
// which the port records and the window shows. Every operation, opening included, goes through
// it, so one cause reads the same on every path.

#include <cerrno>
#include <cstdint>

#include "platform/serial_device.h"

// No such device: 2 ("No such COM port"). Held by another: 5 ("in use by another
// application"). A device that has gone away (an unplugged adapter, a hung-up line, a
// pseudo-terminal not yet unlocked) answers EIO, whose number 5 would read as "in use": it is
// reported as a failing device, 31. Anything else: the system's own number.
inline std::uint32_t DeviceErrorCode(int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return kErrorFileNotFound;
        case EBUSY:
            return kErrorAccessDenied;
        case EIO:
            return kErrorGenFailure;
        default:
            return static_cast<std::uint32_t>(error);
    }
}

// The code of the system call that just failed.
inline std::uint32_t LastSystemError() {
    return DeviceErrorCode(errno);
}
