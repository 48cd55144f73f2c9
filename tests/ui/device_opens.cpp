/*
 * Counts opens by draining a non-blocking inotify queue: the constructor sets the watch, and Take
 * reads until nothing is left, so its next call starts from zero.
 */
#include "tests/ui/device_opens.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <QtGlobal>
#include <cstring>

DeviceOpens::DeviceOpens(const std::string& path)
    : m_inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // Closes are watched too: inotify merges identical events that follow each other unread.
    if (!m_inotify.IsValid() ||
        inotify_add_watch(m_inotify.Get(), path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        qFatal("cannot watch %s", path.c_str());
    }
}

int DeviceOpens::Take() {
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = ::read(m_inotify.Get(), buffer, sizeof buffer)) > 0) {
        // Records vary in length: a fixed header, then len bytes of name. The header is copied out
        // whatever its alignment.
        for (ssize_t at = 0; at < n;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            opens += (event.mask & IN_OPEN) != 0 ? 1 : 0;
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
    return opens;
}
