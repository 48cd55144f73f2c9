/*
 * Asks the terminal behind the stream for its columns; 0 means the request failed, as for a file
 * or pipe.
 */
#include "platform/terminal_width.h"

#include <sys/ioctl.h>
#include <unistd.h>

int SystemTerminalWidth(std::FILE* stream) {
    winsize size{};
    return ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}
