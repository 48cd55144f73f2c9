#pragma once
// The port, speed and folder the command line names, each empty when it names none; the dialog
// logic's StartupSettings puts them over the remembered ones (dialog/settings_store.h).

#include "dialog/settings_store.h"

RememberedSettings NamedSettings(int argc, const char* const* argv);
