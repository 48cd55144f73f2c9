#pragma once
// The device behind a port, chosen by the name it is opened with: a network line for
// socket://, rfc2217:// and listen:// names, the machine's serial devices for anything else.

#include <memory>

#include "net/network_events.h"
#include "platform/serial_device.h"

// Events of a network line go to `events` (may be null).
std::unique_ptr<SerialDevice> MakeLineDevice(NetworkEvents* events);
