/*
 * Lays the text out for measuring only, wrapped at the control's client width and in its font, and
 * compares the rectangle it would need with the one there is.
 */
#include "ui_win32/status_room.h"

#include "platform/win32/text.h"

bool CWin32StatusRoom::Fits(const std::string& text) const {
    RECT room{};
    GetClientRect(m_hStatus, &room);
    const std::wstring wide = Utf8ToWide(text);
    HDC dc = GetDC(m_hStatus);
    const HGDIOBJ oldFont =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(m_hStatus, WM_GETFONT, 0, 0)));
    RECT needed = room;
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &needed,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    SelectObject(dc, oldFont);
    ReleaseDC(m_hStatus, dc);
    // DT_CALCRECT widens the rectangle when a single word is longer than the line, so the width is
    // tested as well as the height.
    return needed.right <= room.right && needed.bottom <= room.bottom;
}
