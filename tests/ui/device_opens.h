#pragma once
// Counts the opens of a device file (a pseudo-terminal's slave) by any process, through inotify:
// each reconnect of the window closes and opens its port once, so the count tells how often an
// action reconnected. Events are queued by the kernel before open() returns, so no wait is
// needed after the action.

#include <string>

#include "platform/posix/file_descriptor.h"

class DeviceOpens {
public:
    explicit DeviceOpens(const std::string& path);

    // The opens since the watch began or since the last call.
    int Take();

private:
    CFileDescriptor m_inotify;
};
