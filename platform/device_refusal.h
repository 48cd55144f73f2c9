#pragma once
// Why a device node refused to open, where the node's owner and mode decide as for any Unix
// file. A newly plugged device is root's alone for a moment, until udev gives it to its group:
// a process already in that group is refused by the node as it still is, not for want of the
// group, and is told so.

#include <cstdint>
#include <vector>

#include "platform/serial_device_error.h"

struct DeviceNodeAccess {
    std::uint32_t nodeGroup = 0;
    // The process's effective group and its supplementary groups.
    std::vector<std::uint32_t> processGroups;
};

// The error for an open of a device node that failed with the system error `error` from `call`.
DeviceError DeviceOpenRefusal(int error, const char* call, const DeviceNodeAccess& access);
