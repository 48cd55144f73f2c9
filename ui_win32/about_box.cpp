/*
 * Runs the About template as a modal dialog; its procedure writes the version before the box
 * appears and closes it on OK or Cancel.
 */
#include "ui_win32/about_box.h"

#include <string>

#include "base/version.h"
#include "platform/win32/text.h"

namespace {

INT_PTR CALLBACK AboutProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    switch (message) {
        case WM_INITDIALOG: {
            const std::string version = std::string("Orvendel    version ") + kOrvendelVersion;
            SetDlgItemTextW(hDlg, IDC_VERSION, Utf8ToWide(version).c_str());
            return TRUE;
        }
        case WM_COMMAND:
            // Escape and the title bar's close button arrive here as IDCANCEL too, through the
            // system's default dialog handling.
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                EndDialog(hDlg, LOWORD(wParam));
                return TRUE;
            }
            break;
        default:
            break;
    }
    return FALSE;
}

}  // namespace

void ShowAboutBox(HWND hOwner) {
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUTBOX), hOwner, AboutProc,
                    0);
}
