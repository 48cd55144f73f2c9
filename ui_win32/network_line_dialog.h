#pragma once
// The "Network line…" dialog drawn in Win32 (template IDD_NETWORK_LINE): connect to a serial
// server by URL, or listen for a modem's call on an address with the telnet choice and the
// allowed callers. It shows the fields and words the dialog logic gives
// (dialog/network_line_choice.h) and hands back what the user left in them; the logic judges
// them.

#include <optional>

#include "dialog/network_line_choice.h"
#include "ui_win32/win32_api.h"

// Modal over hOwner: the fields as the user leaves them on OK, nullopt on Cancel.
std::optional<NetworkLineChoice> ChooseNetworkLineDialog(HWND hOwner,
                                                         const NetworkLineChoice& shown,
                                                         const NetworkLineWords& words);
