#pragma once
// What --list-ports prints: each port number 1 to 9 with the device it names now and, where
// the kernel knows it, the adapter's name.

#include <iosfwd>

#include "platform/serial_device_names.h"

void PrintPortList(std::ostream& out, const SerialDeviceRoots& roots = {});
