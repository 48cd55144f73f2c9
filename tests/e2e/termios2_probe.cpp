// Tells a script whether this system's terminals take termios2: exit 0 when they do, 77 (with
// the reason) when they do not.

#include <iostream>
#include <string>

#include "tests/serial/termios2_check.h"

int main() {
    const std::string reason = MissingTermios2();
    if (reason.empty()) {
        return 0;
    }
    std::cout << reason << "\n";
    return 77;
}
