/*
 * Keeps the ports in a vector and adds them to the combo box in the same order, so that an index
 * means the same in both. Fill sets up the pair; ChosenPort, Show and DrawItem then go from index
 * to port or back. The box itself holds the bare number, which lands in the edit field, while the
 * longer text stays in the vector until DrawItem paints it.
 */
#include "ui_win32/port_box.h"

#include <algorithm>

#include "platform/win32/text.h"

namespace {

// Pixels a text takes in the window's font.
int TextWidth(HWND hWnd, const std::wstring& text) {
    HDC dc = GetDC(hWnd);
    // A device context from GetDC starts with the system font, so the window's own font is
    // selected for measuring and the old one put back before the release.
    const HGDIOBJ oldFont =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hWnd, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, oldFont);
    ReleaseDC(hWnd, dc);
    return size.cx;
}

}  // namespace

void CPortBox::Fill(HWND hBox) {
    m_hBox = hBox;
    m_ports = PresentPortChoices();
    // In pixels. A widest text of 200 and a scroll bar of 17 give a list 200 + 2 * 17 = 234 wide.
    int widest = 0;
    for (const PortChoice& choice : m_ports) {
        SendMessageW(m_hBox, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(Utf8ToWide(choice.strPort).c_str()));
        // Measured on the text that is drawn, not on the shorter entry just added.
        widest = std::max(widest, TextWidth(m_hBox, Utf8ToWide(choice.strText)));
    }
    // The list is as wide as its longest name; the box keeps the template's width.
    SendMessageW(m_hBox, CB_SETDROPPEDWIDTH, widest + 2 * GetSystemMetrics(SM_CXVSCROLL), 0);
}

std::string CPortBox::Text() const {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(m_hBox)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(m_hBox, text.data(), static_cast<int>(text.size()))));
    return WideToUtf8(text);
}

std::string CPortBox::ChosenPort() const {
    // CB_ERR is -1, so the sign is tested before the cast to an unsigned index. Text typed without
    // choosing an entry ends here too.
    const auto index = SendMessageW(m_hBox, CB_GETCURSEL, 0, 0);
    return index >= 0 && static_cast<std::size_t>(index) < m_ports.size()
               ? m_ports[static_cast<std::size_t>(index)].strPort
               : std::string();
}

void CPortBox::Show(const std::string& port) {
    const auto listed = std::find_if(m_ports.begin(), m_ports.end(),
                                     [&](const PortChoice& c) { return c.strPort == port; });
    if (listed != m_ports.end()) {
        SendMessageW(m_hBox, CB_SETCURSEL, static_cast<WPARAM>(listed - m_ports.begin()), 0);
    } else {
        // Clearing the selection also empties the edit field, so the text has to be set after it.
        SendMessageW(m_hBox, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        SetWindowTextW(m_hBox, Utf8ToWide(port).c_str());
    }
}

void CPortBox::MeasureItem(HWND hDialog, MEASUREITEMSTRUCT* pItem) {
    HDC dc = GetDC(hDialog);
    const HGDIOBJ oldFont =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hDialog, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, oldFont);
    ReleaseDC(hDialog, dc);
    // One pixel above and one below the line: a font height of 16 gives 18.
    pItem->itemHeight = static_cast<UINT>(metrics.tmHeight + 2);
}

void CPortBox::DrawItem(const DRAWITEMSTRUCT& item) const {
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    // An empty box asks for item -1, which as an unsigned number is beyond any size, so only the
    // background and the focus are drawn.
    if (item.itemID < m_ports.size()) {
        const std::wstring text = Utf8ToWide(m_ports[item.itemID].strText);
        // Otherwise the text would paint its own background over the highlight.
        SetBkMode(item.hDC, TRANSPARENT);
        SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        RECT textRect = item.rcItem;
        textRect.left += 2;
        DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &textRect,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    // Drawn last, because the fill above would cover it.
    if ((item.itemState & ODS_FOCUS) != 0) {
        DrawFocusRect(item.hDC, &item.rcItem);
    }
}
