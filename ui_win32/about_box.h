#pragma once
// The About box: template IDD_ABOUTBOX, with the program's version; modal.

#include "ui_win32/win32_api.h"

// Returns when the user has closed it.
void ShowAboutBox(HWND hOwner);
