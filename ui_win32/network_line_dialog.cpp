/*
 * Runs a modal dialog around one state object on the caller's stack. ChooseNetworkLineDialog
 * copies the choice and the words into it and passes its address as the creation parameter; the
 * dialog procedure keeps that address in DWLP_USER, fills the controls from it and, on OK,
 * overwrites the choice with what the fields hold. The choice reaches the caller only when the
 * dialog ends with IDOK.
 */
#include "ui_win32/network_line_dialog.h"

#include <string>

#include "platform/win32/text.h"

namespace {

// What the dialog shows on opening and hands back on OK.
struct NetworkLineDialogState {
    NetworkLineChoice choice;
    NetworkLineWords words;
};

void SetText(HWND hDlg, int nID, const std::string& text) {
    SetDlgItemTextW(hDlg, nID, Utf8ToWide(text).c_str());
}

// The reported length leaves out the terminator, so the buffer gets one character more; the count
// GetWindowTextW returns then cuts it off again. An empty field gives a buffer of one character
// and an empty result.
std::string Text(HWND hDlg, int nID) {
    const HWND control = GetDlgItem(hDlg, nID);
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return WideToUtf8(text);
}

// Without the spaces a paste brings at either end.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // For "  a b " first is 2 and the last character kept is at 4, so 4 - 2 + 1 = 3 characters
    // remain, "a b". Text of blanks alone must leave early, because substr throws when it starts
    // at npos.
    return first == std::string::npos
               ? std::string()
               : text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Checks the way chosen; only its fields take input.
void ChooseWay(HWND hDlg, bool bListen) {
    CheckDlgButton(hDlg, IDC_NETWORK_CONNECT, bListen ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(hDlg, IDC_NETWORK_LISTEN, bListen ? BST_CHECKED : BST_UNCHECKED);
    EnableWindow(GetDlgItem(hDlg, IDC_NETWORK_URL), !bListen);
    // A disabled field keeps its text, so switching to the other way and back loses nothing.
    for (int nID : {IDC_NETWORK_ADDRESS, IDC_NETWORK_TELNET, IDC_NETWORK_ALLOW}) {
        EnableWindow(GetDlgItem(hDlg, nID), bListen);
    }
}

void ShowState(HWND hDlg, const NetworkLineDialogState& state) {
    const NetworkLineWords& words = state.words;
    SetWindowTextW(hDlg, Utf8ToWide(words.title).c_str());
    SetText(hDlg, IDC_NETWORK_CONNECT, words.connect);
    SetText(hDlg, IDC_NETWORK_URL_LABEL, words.url);
    SetText(hDlg, IDC_NETWORK_LISTEN, words.listen);
    SetText(hDlg, IDC_NETWORK_ADDRESS_LABEL, words.address);
    SetText(hDlg, IDC_NETWORK_TELNET, words.telnet);
    SetText(hDlg, IDC_NETWORK_ALLOW_LABEL, words.allow);
    const NetworkLineChoice& shown = state.choice;
    SetText(hDlg, IDC_NETWORK_URL, shown.url);
    SetText(hDlg, IDC_NETWORK_ADDRESS, shown.address);
    CheckDlgButton(hDlg, IDC_NETWORK_TELNET, shown.bTelnet ? BST_CHECKED : BST_UNCHECKED);
    SetText(hDlg, IDC_NETWORK_ALLOW, shown.allow);
    // Also enables or disables the fields to match the way shown at the start.
    ChooseWay(hDlg, shown.bListen);
}

// The values are given by position, so their order must match NetworkLineChoice. The fields of the
// way not chosen are read as well, and the allowed callers keep their blanks.
NetworkLineChoice FieldsOf(HWND hDlg) {
    return {IsDlgButtonChecked(hDlg, IDC_NETWORK_LISTEN) == BST_CHECKED,
            Trimmed(Text(hDlg, IDC_NETWORK_URL)), Trimmed(Text(hDlg, IDC_NETWORK_ADDRESS)),
            IsDlgButtonChecked(hDlg, IDC_NETWORK_TELNET) == BST_CHECKED,
            Text(hDlg, IDC_NETWORK_ALLOW)};
}

INT_PTR CALLBACK NetworkLineProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
        ShowState(hDlg, *reinterpret_cast<const NetworkLineDialogState*>(lParam));
        return TRUE;
    }
    if (message != WM_COMMAND) {
        return FALSE;
    }
    // Holds the address once WM_INITDIALOG has stored it; of the cases below, only OK follows it.
    auto* state = reinterpret_cast<NetworkLineDialogState*>(GetWindowLongPtrW(hDlg, DWLP_USER));
    switch (LOWORD(wParam)) {
        case IDC_NETWORK_CONNECT:
        case IDC_NETWORK_LISTEN:
            if (HIWORD(wParam) == BN_CLICKED) {
                ChooseWay(hDlg, LOWORD(wParam) == IDC_NETWORK_LISTEN);
            }
            return TRUE;
        case IDOK:
            // Written into the caller's state before the dialog ends, since
            // ChooseNetworkLineDialog builds its answer from there.
            state->choice = FieldsOf(hDlg);
            EndDialog(hDlg, IDOK);
            return TRUE;
        case IDCANCEL:
            EndDialog(hDlg, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

std::optional<NetworkLineChoice> ChooseNetworkLineDialog(HWND hOwner,
                                                         const NetworkLineChoice& shown,
                                                         const NetworkLineWords& words) {
    // DialogBoxParamW returns only after the dialog has ended, so the address of this local stays
    // valid for as long as the procedure uses it.
    NetworkLineDialogState state{shown, words};
    const INT_PTR answer =
        DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_NETWORK_LINE), hOwner,
                        NetworkLineProc, reinterpret_cast<LPARAM>(&state));
    // Cancel gives IDCANCEL, and a dialog that cannot be created gives 0 or -1; each of these
    // becomes nullopt.
    return answer == IDOK ? std::optional<NetworkLineChoice>(state.choice) : std::nullopt;
}
