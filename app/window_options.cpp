/*
 * Decides from the arguments and the display flag whether the window may open, and writes help,
 * version or a reason to the streams it is given. The line options are taken out first; the rest
 * is scanned left to right, and the first help, version or unknown option ends the scan. A bad
 * line option is reported after that scan and a missing display last, so help and usage errors are
 * answered without a display too.
 */
#include "app/window_options.h"

#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/line_options.h"
#include "base/version.h"
#include "platform/build_system.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kUsageHead =
    "Usage: orvendel [PORT] [SPEED] [--dir FOLDER] [--port LINE]\n"
    "                [--listen [ADDRESS:]PORT [--telnet] [--allow CIDR]...]\n"
    "Opens the window that serves the disk images of a folder to a vintage computer\n"
    "over a serial line. Port, speed and folder default to those of the last\n"
    "connection.\n"
    "\n";
// How a port number names a device differs between the systems.
constexpr std::string_view kPortLine =
    kBuildSystem == System::kWindows
        ? "  PORT          port number 1-9 (COM1 to COM9)\n"
        : "  PORT          port number 1-9 (ORVENDEL_COM<n>, else the n-th serial port)\n";
constexpr std::string_view kUsageTail =
    "  SPEED         line speed in bit/s, raised to the next supported rate\n"
    "  --dir FOLDER  folder whose images are served\n"
    "  --port LINE   a port number, a device, socket:// or rfc2217://HOST:PORT\n"
    "  --listen [ADDRESS:]PORT  wait for a call; loopback without ADDRESS\n"
    "  --telnet      calls speak telnet (the modem's telnet mode)\n"
    "  --allow CIDR  accept calls from this range only (repeatable)\n"
    "  -h, --help    print this help and exit\n"
    "  --version     print the version and exit\n"
    "\n"
    "On a machine without a display, orvendel-serve serves the images.\n";

// A number in the window's form: digits, after at most one '-' or '/' mark.
bool IsNumberArgument(std::string_view arg) {
    // One mark at most is removed, so "-9600" and "/9600" are numbers, while "--9600" and a lone
    // "-" are not.
    if (!arg.empty() && (arg[0] == '-' || arg[0] == '/')) {
        arg.remove_prefix(1);
    }
    // Only the first character is tested: "-9x" passes, and the number parser later reads it as 9.
    return !arg.empty() && arg[0] >= '0' && arg[0] <= '9';
}

}  // namespace

int WindowExitCode(WindowStart outcome) {
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when an outcome is added.
    switch (outcome) {
        case WindowStart::kBadUsage:
            return kExitUsage;
        case WindowStart::kNoDisplay:
            return kExitFailure;
        case WindowStart::kOpenWindow:
        case WindowStart::kDone:
            break;
    }
    return 0;
}

WindowStart ReadWindowOptions(int argc, const char* const* argv, bool hasDisplay, std::ostream& out,
                              std::ostream& err) {
    std::string port;
    std::string reason;
    // The port is not used here; this call serves for the reason and the remaining arguments, and
    // ReadStartupSettings reads the line again for its value.
    const std::vector<const char*> rest = TakeLineOptions(argc, argv, &port, &reason);
    for (std::size_t i = 1; i < rest.size(); ++i) {
        const std::string_view arg = rest[i];
        if (arg == "--help" || arg == "-h") {
            out << kUsageHead << kPortLine << kUsageTail;
            return WindowStart::kDone;
        }
        if (arg == "--version") {
            out << "orvendel " << kOrvendelVersion << "\n";
            return WindowStart::kDone;
        }
        // When `--dir` is the last argument, the extra step moves i past the end and the loop
        // stops.
        if (arg == "--dir") {
            ++i;  // its folder may begin with '-'
        } else if (arg.starts_with('-') && !arg.starts_with("--dir=") && !IsNumberArgument(arg)) {
            // Words without a leading '-' do not get here: "abc" passes the scan and later reads
            // as the number 0.
            err << "orvendel: unknown option '" << arg << "'. Run with --help for usage.\n";
            return WindowStart::kBadUsage;
        }
    }
    // The scan saw only the arguments before the bad option, so `--help --port` prints the help
    // instead of complaining about the missing value.
    if (!reason.empty()) {
        err << "orvendel: " << reason << ". Run with --help for usage.\n";
        return WindowStart::kBadUsage;
    }
    if (!hasDisplay) {
        err << "orvendel: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are "
               "unset); orvendel-serve serves the images without one.\n";
        return WindowStart::kNoDisplay;
    }
    return WindowStart::kOpenWindow;
}

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        // A variable set to an empty string counts as unset.
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}
