// Reads and works the running Orvendel window from outside, as another Windows program under the
// same Wine would: a control's text (WM_GETTEXT), a progress bar's position (PBM_GETPOS), where a
// control's middle is on the screen, the text of the window's tooltip while it shows, and the
// window's client size beside the size its template asks for in dialog units; it chooses a
// system menu command (posted, as the menu would), and fills in and clicks the controls of a
// dialog the window opened, found by its title.
//   window_probe text CONTROL_ID
//   window_probe position CONTROL_ID
//   window_probe middle CONTROL_ID     prints "X Y"
//   window_probe tip
//   window_probe size WIDTH_DU HEIGHT_DU POINTS FACE
//   window_probe syscommand COMMAND_ID
//   window_probe in TITLE text|checked|click CONTROL_ID
//   window_probe in TITLE set CONTROL_ID TEXT   (an edit's text)
//   window_probe in TITLE check CONTROL_ID 0|1  (a check box)
// "size" prints "client W H template W H": the template's pixels are worked out here, not taken
// from the window: the dialog font's base units are the average width of the 52 letters and the
// font's height at 96 DPI, a dialog unit is a quarter of the one across and an eighth of the
// other.

#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr int kStatusId = 1005;  // only the main window has it; a message box is a dialog too
constexpr int kScreenDpi = 96;
constexpr int kPointsPerInch = 72;

// The main window: a dialog whose title begins with "Orvendel" (it names the file during a
// transfer) and that has the status line.
HWND FindOrvendelWindow() {
    HWND found = nullptr;
    EnumWindows(
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            wchar_t className[64] = {};
            wchar_t title[256] = {};
            GetClassNameW(hWnd, className, 64);
            GetWindowTextW(hWnd, title, 256);
            if (std::wcscmp(className, L"#32770") == 0 &&
                std::wcsncmp(title, L"Orvendel", 8) == 0 &&
                GetDlgItem(hWnd, kStatusId) != nullptr) {
                *reinterpret_cast<HWND*>(lParam) = hWnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// A dialog of the window's process titled `title`; null when none shows.
HWND FindDialog(HWND hWindow, const wchar_t* title) {
    struct Search {
        DWORD process;
        const wchar_t* title;
        HWND dialog;
    } search{0, title, nullptr};
    GetWindowThreadProcessId(hWindow, &search.process);
    EnumWindows(
        [](HWND hCandidate, LPARAM lParam) -> BOOL {
            auto* pSearch = reinterpret_cast<Search*>(lParam);
            wchar_t className[64] = {};
            wchar_t text[256] = {};
            DWORD process = 0;
            GetClassNameW(hCandidate, className, 64);
            GetWindowTextW(hCandidate, text, 256);
            GetWindowThreadProcessId(hCandidate, &process);
            if (std::wcscmp(className, L"#32770") == 0 && std::wcscmp(text, pSearch->title) == 0 &&
                process == pSearch->process && IsWindowVisible(hCandidate)) {
                pSearch->dialog = hCandidate;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.dialog;
}

void PrintUtf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), size,
                        nullptr, nullptr);
    std::printf("%s\n", utf8.c_str());
}

int PrintText(HWND hWnd, int nID) {
    wchar_t text[1024] = {};
    SendMessageW(GetDlgItem(hWnd, nID), WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
    PrintUtf8(text);
    return 0;
}

int PrintPosition(HWND hWnd, int nID) {
    std::printf("%d\n", static_cast<int>(SendMessageW(GetDlgItem(hWnd, nID), PBM_GETPOS, 0, 0)));
    return 0;
}

int PrintMiddle(HWND hWnd, int nID) {
    RECT rect{};
    GetWindowRect(GetDlgItem(hWnd, nID), &rect);
    std::printf("%ld %ld\n", (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    return 0;
}

// The tooltip of the window's thread that is showing; nothing when none is.
int PrintTip(HWND hWnd) {
    struct Search {
        DWORD thread;
        HWND tip;
    } search{GetWindowThreadProcessId(hWnd, nullptr), nullptr};
    EnumWindows(
        [](HWND hCandidate, LPARAM lParam) -> BOOL {
            auto* pSearch = reinterpret_cast<Search*>(lParam);
            wchar_t className[64] = {};
            GetClassNameW(hCandidate, className, 64);
            if (std::wcscmp(className, TOOLTIPS_CLASSW) == 0 && IsWindowVisible(hCandidate) &&
                GetWindowThreadProcessId(hCandidate, nullptr) == pSearch->thread) {
                pSearch->tip = hCandidate;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.tip != nullptr) {
        wchar_t text[2048] = {};
        SendMessageW(search.tip, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text));
        PrintUtf8(text);
    }
    return 0;
}

int PrintSize(HWND hWnd, int widthUnits, int heightUnits, int points, const wchar_t* face) {
    HDC dc = GetDC(nullptr);
    HFONT font = CreateFontW(-MulDiv(points, kScreenDpi, kPointsPerInch), 0, 0, 0, FW_NORMAL, 0, 0,
                             0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
    const HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE extent{};
    GetTextExtentPoint32W(dc, letters, 52, &extent);
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    const int baseX = (extent.cx / 26 + 1) / 2;
    const int baseY = metrics.tmHeight;

    RECT client{};
    GetClientRect(hWnd, &client);
    std::printf("client %ld %ld template %d %d\n", client.right, client.bottom,
                MulDiv(widthUnits, baseX, 4), MulDiv(heightUnits, baseY, 8));
    return 0;
}

// What `in TITLE ...` does to the dialog's control.
int WorkDialog(HWND hDialog, int argc, wchar_t** argv) {
    const HWND control = GetDlgItem(hDialog, _wtoi(argv[4]));
    if (control == nullptr) {
        std::fprintf(stderr, "window_probe: the dialog has no control %ls\n", argv[4]);
        return 1;
    }
    if (argc == 5 && std::wcscmp(argv[3], L"text") == 0) {
        return PrintText(hDialog, _wtoi(argv[4]));
    }
    if (argc == 5 && std::wcscmp(argv[3], L"checked") == 0) {
        std::printf("%d\n", static_cast<int>(SendMessageW(control, BM_GETCHECK, 0, 0)));
        return 0;
    }
    if (argc == 5 && std::wcscmp(argv[3], L"click") == 0) {
        // Posted: a click that ends the dialog returns to the window's own work.
        return PostMessageW(control, BM_CLICK, 0, 0) ? 0 : 1;
    }
    if (argc == 6 && std::wcscmp(argv[3], L"set") == 0) {
        return SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[5])) ? 0 : 1;
    }
    if (argc == 6 && std::wcscmp(argv[3], L"check") == 0) {
        SendMessageW(control, BM_SETCHECK, _wtoi(argv[5]) != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
        return 0;
    }
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const HWND hWnd = FindOrvendelWindow();
    if (hWnd == nullptr) {
        std::fprintf(stderr, "window_probe: no Orvendel window\n");
        return 1;
    }
    if (argc == 3 && std::wcscmp(argv[1], L"text") == 0) {
        return PrintText(hWnd, _wtoi(argv[2]));
    }
    if (argc == 3 && std::wcscmp(argv[1], L"position") == 0) {
        return PrintPosition(hWnd, _wtoi(argv[2]));
    }
    if (argc == 3 && std::wcscmp(argv[1], L"middle") == 0) {
        return PrintMiddle(hWnd, _wtoi(argv[2]));
    }
    if (argc == 2 && std::wcscmp(argv[1], L"tip") == 0) {
        return PrintTip(hWnd);
    }
    if (argc == 6 && std::wcscmp(argv[1], L"size") == 0) {
        return PrintSize(hWnd, _wtoi(argv[2]), _wtoi(argv[3]), _wtoi(argv[4]), argv[5]);
    }
    if (argc == 3 && std::wcscmp(argv[1], L"syscommand") == 0) {
        return PostMessageW(hWnd, WM_SYSCOMMAND, static_cast<WPARAM>(_wtoi(argv[2])), 0) ? 0 : 1;
    }
    if (argc >= 5 && std::wcscmp(argv[1], L"in") == 0) {
        const HWND hDialog = FindDialog(hWnd, argv[2]);
        if (hDialog == nullptr) {
            std::fprintf(stderr, "window_probe: no dialog '%ls'\n", argv[2]);
            return 1;
        }
        if (const int result = WorkDialog(hDialog, argc, argv); result != 2) {
            return result;
        }
    }
    std::fprintf(stderr,
                 "usage: window_probe text|position|middle CONTROL_ID | tip | size WIDTH_DU "
                 "HEIGHT_DU POINTS FACE | syscommand COMMAND_ID | in TITLE "
                 "text|checked|click CONTROL_ID | in TITLE set CONTROL_ID TEXT | in TITLE check "
                 "CONTROL_ID 0|1\n");
    return 2;
}
