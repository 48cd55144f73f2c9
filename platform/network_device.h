#pragma once
// The network line of this system as a serial device (see network_device_posix.h), or null
// where this system has none yet.

#include <memory>

#include "platform/network_events.h"
#include "platform/serial_device.h"

std::unique_ptr<SerialDevice> MakeNetworkDevice(NetworkEvents* events);
