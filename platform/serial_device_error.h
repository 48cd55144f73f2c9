#pragma once
// The error code of the system call that just failed, as the serial device layer reports it.

#include <cerrno>
#include <cstdint>

#include "platform/serial_device.h"

// A device that has gone away (an unplugged adapter, a pseudo-terminal whose far end closed)
// answers EIO, whose number 5 would read as "in use by another application"; it is reported as
// a failing device instead.
inline std::uint32_t LastSystemError() {
    return errno == EIO ? kErrorGenFailure : static_cast<std::uint32_t>(errno);
}
