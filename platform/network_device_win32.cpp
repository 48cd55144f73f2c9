#include "platform/network_device.h"

// Network lines are not built for Windows yet: a network name then opens nothing.
std::unique_ptr<SerialDevice> MakeNetworkDevice(NetworkEvents*) {
    return nullptr;
}
