#include "ui_win32/status_tip.h"

#include "platform/win32/text.h"

namespace {

// Wide enough for a summary and a folder's path, in pixels; the tooltip breaks longer lines.
constexpr int kMaxTipWidth = 600;

}  // namespace

TTTOOLINFOW CStatusTip::ToolInfo(wchar_t* text) const {
    TTTOOLINFOW info{};
    info.cbSize = sizeof info;
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = m_hDialog;
    info.uId = reinterpret_cast<UINT_PTR>(m_hStatus);
    info.lpszText = text;
    return info;
}

void CStatusTip::Create(HWND hDialog, HWND hStatus) {
    m_hDialog = hDialog;
    m_hStatus = hStatus;
    m_hTip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hDialog,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
    wchar_t empty[] = L"";
    TTTOOLINFOW info = ToolInfo(empty);
    SendMessageW(m_hTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    // A maximum width makes the tooltip honour the line break between text and folder.
    SendMessageW(m_hTip, TTM_SETMAXTIPWIDTH, 0, kMaxTipWidth);
}

void CStatusTip::SetText(const std::string& text) {
    std::wstring wide = Utf8ToWide(text);
    TTTOOLINFOW info = ToolInfo(wide.data());
    SendMessageW(m_hTip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}
