#pragma once
// The port, speed and folder the window starts with: each as the command line gives it, else as
// remembered from the last connection, else the built-in default (port 1, 19,200 bit/s, the
// process's current directory).

#include "dialog/settings_store.h"

RememberedSettings ReadStartupSettings(int argc, const char* const* argv,
                                       const SettingsStore& store);
