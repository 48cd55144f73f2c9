#pragma once
// The system's folder dialog (the file dialog picking folders), opened at a folder.

#include <string>

#include "ui_win32/win32_api.h"

// The folder the user chose, a UTF-8 path; empty when the user cancels or the dialog cannot
// open.
std::string ChooseFolderDialog(HWND hOwner, const std::string& title, const std::string& start);
