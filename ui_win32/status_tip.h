#pragma once
// The status line's tooltip: a common-controls tooltip over the status control, several lines
// high, whose text is replaced whenever the dialog logic gives a new one.

#include <string>

#include "ui_win32/win32_api.h"

class CStatusTip {
public:
    // Made for the status control of the dialog; it goes with the dialog.
    void Create(HWND hDialog, HWND hStatus);
    void SetText(const std::string& text);

private:
    TTTOOLINFOW ToolInfo(wchar_t* text) const;

    HWND m_hTip = nullptr;
    HWND m_hDialog = nullptr;
    HWND m_hStatus = nullptr;
};
