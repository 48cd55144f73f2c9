#pragma once
// The window program's own options, read before any window or toolkit is started: --help and
// --version print and end the program, an unknown option ends it with one line of reason, and
// without a display it says which program serves a machine without one.

#include <iosfwd>

enum class WindowStart {
    kOpenWindow,  // go on: the window starts with the port, speed and folder of the command line
    kDone,        // help or version printed
    kBadUsage,    // an unknown option, named on one line
    kNoDisplay,   // nothing to show a window on, said in one line
};

// The exit code for each outcome that ends the program before the window opens.
int WindowExitCode(WindowStart outcome);

// Reads the arguments for the options above; port and speed numbers and --dir are left to the
// start-up settings. hasDisplay tells whether the toolkit has a display to open (HasDisplay).
WindowStart ReadWindowOptions(int argc, const char* const* argv, bool hasDisplay, std::ostream& out,
                              std::ostream& err);

// Whether the environment names a display or a toolkit platform of its own (QT_QPA_PLATFORM, the
// offscreen one say); without one the toolkit could only abort.
bool HasDisplay();
