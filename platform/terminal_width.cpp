#include "platform/terminal_width.h"

#include <cstdlib>

namespace {

constexpr int kDefaultWidth = 80;

}  // namespace

// Asked at each redraw, so a resized terminal is followed without a signal handler.
int TerminalWidth(std::FILE* stream) {
    const int fromSystem = SystemTerminalWidth(stream);
    if (fromSystem > 0) {
        return fromSystem;
    }
    const char* columns = std::getenv("COLUMNS");
    const int fromEnvironment = columns != nullptr ? std::atoi(columns) : 0;
    return fromEnvironment > 0 ? fromEnvironment : kDefaultWidth;
}
