#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/standard_streams.h"

// open() takes the lowest free descriptor, so in this order each closed one is taken by its own
// null device.
bool OpenMissingStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        const int null = open("/dev/null", O_RDWR);
        if (null != fd) {
            if (null >= 0) {
                close(null);
            }
            return false;
        }
    }
    return true;
}

void WriteStandardOutput(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}
