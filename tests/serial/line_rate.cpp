// Kept apart from everything that includes <termios.h>, whose types clash with these.
#include "tests/serial/line_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

int LineRate(int fd) {
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        return -1;
    }
    return static_cast<int>(settings.c_ospeed);
}

bool SetLineRate(int fd, int bitsPerSecond) {
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        return false;
    }
    // BOTHER in the CBAUD bits makes the kernel take the rate from the two speed fields as a plain
    // number, so 256000, which has no B constant, works too. The other flags stay as read.
    settings.c_cflag = (settings.c_cflag & ~CBAUD) | BOTHER;
    settings.c_ospeed = static_cast<speed_t>(bitsPerSecond);
    settings.c_ispeed = static_cast<speed_t>(bitsPerSecond);
    return ioctl(fd, TCSETS2, &settings) == 0;
}
