#pragma once
// The status line's room as the shortening of names needs it: a text fits when, wrapped at word
// boundaries in the control's font as the static control draws it, it is no taller than the
// control.

#include "base/fitted_name.h"
#include "ui_win32/win32_api.h"

class CWin32StatusRoom : public TextRoom {
public:
    void SetControl(HWND hStatus) { m_hStatus = hStatus; }
    bool Fits(const std::string& text) const override;

private:
    HWND m_hStatus = nullptr;
};
