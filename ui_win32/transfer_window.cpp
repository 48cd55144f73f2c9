/*
 * Carries calls both ways between a Win32 dialog and the dialog logic. DialogProc finds the object
 * through DWLP_USER and passes messages to OnMessage, which turns commands, timer ticks and
 * notifications into calls on the logic; the logic calls back through the Show methods to change
 * the controls. The logic is held by plain pointer and must outlive the window. OnInitDialog
 * prepares lists, bars and tooltip before it first calls the logic. Two flags keep commands that
 * the window causes itself from passing as the user's.
 */
#include "ui_win32/transfer_window.h"

#include <algorithm>

#include "dialog/transfer_dialog_logic.h"
#include "platform/win32/text.h"
#include "ui_win32/about_box.h"
#include "ui_win32/folder_chooser.h"
#include "ui_win32/network_line_dialog.h"

namespace {

// The timer of the frame the logic asks for (RequestFrame).
constexpr UINT_PTR kFrameTimer = 1;

// Bar k of the logic, counted from 1, is entry k - 1 here.
constexpr int kBarIds[] = {IDC_PROGRESS1, IDC_PROGRESS2, IDC_PROGRESS3, IDC_PROGRESS4,
                           IDC_PROGRESS5};

std::wstring Wide(const std::string& text) {
    return Utf8ToWide(text);
}

// The bottom edge of the control, in the dialog's client coordinates.
int ControlBottom(HWND hDialog, HWND hControl) {
    RECT rect{};
    GetWindowRect(hControl, &rect);
    // The rectangle is passed as its two corner points, from screen to client coordinates.
    MapWindowPoints(nullptr, hDialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect.bottom;
}

// The start of an extended dialog template (DLGTEMPLATEEX), which the system headers do not
// declare.
#pragma pack(push, 1)
struct DialogTemplateHead {
    // Laid over the raw resource by a cast, so the order, the sizes and the packing of the members
    // must stay as they are; cy lies at byte 24.
    WORD dlgVer;
    WORD signature;
    DWORD helpID;
    DWORD exStyle;
    DWORD style;
    WORD cDlgItems;
    short x;
    short y;
    short cx;
    short cy;
};
#pragma pack(pop)

// The height of the window's template, in dialog units, as the resource gives it.
int TemplateHeightUnits() {
    const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(IDD_TRANSFER_DIALOG), RT_DIALOG);
    // A failure at any step ends in null and a height of 0. The resource belongs to the loaded
    // module, so nothing is freed.
    const void* data = found != nullptr ? LockResource(LoadResource(nullptr, found)) : nullptr;
    return data != nullptr ? static_cast<const DialogTemplateHead*>(data)->cy : 0;
}

HICON LoadProgramIcon(int cxMetric, int cyMetric) {
    // Loaded without LR_SHARED, so the caller owns the icon and must destroy it.
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME),
                                         IMAGE_ICON, GetSystemMetrics(cxMetric),
                                         GetSystemMetrics(cyMetric), 0));
}

}  // namespace

CWin32TransferWindow::~CWin32TransferWindow() {
    // The window goes first, since it uses the icons until then.
    DestroyWindow();
    for (HICON icon : {m_hIcon, m_hSmallIcon}) {
        if (icon != nullptr) {
            DestroyIcon(icon);
        }
    }
}

bool CWin32TransferWindow::Create(CTransferDialogLogic* pLogic, const WindowStartup& startup) {
    // Both are stored before the dialog is created, because CreateDialogParamW sends WM_INITDIALOG
    // before it returns and OnInitDialog uses them.
    m_pLogic = pLogic;
    m_startup = startup;
    // The classes of the progress bars and the tooltip must be registered before a window of them
    // can be made.
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    return CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_TRANSFER_DIALOG),
                              nullptr, DialogProc, reinterpret_cast<LPARAM>(this)) != nullptr;
}

INT_PTR CALLBACK CWin32TransferWindow::DialogProc(HWND hWnd, UINT message, WPARAM wParam,
                                                  LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
        // CreateDialogParamW has not returned yet, but OnInitDialog already needs the handle to
        // reach the controls.
        reinterpret_cast<CWin32TransferWindow*>(lParam)->m_hWnd = hWnd;
    }
    if (message == WM_MEASUREITEM) {  // comes before WM_INITDIALOG
        CPortBox::MeasureItem(hWnd, reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
        return TRUE;
    }
    // Null for messages that come before WM_INITDIALOG; these get the default handling.
    auto* self = reinterpret_cast<CWin32TransferWindow*>(GetWindowLongPtrW(hWnd, DWLP_USER));
    return self != nullptr ? self->OnMessage(message, wParam, lParam) : FALSE;
}

INT_PTR CWin32TransferWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            OnInitDialog();
            return TRUE;   // the focus goes to the first control with a tab stop, the port box
        case WM_DRAWITEM:  // the port box's list is the one control drawn here
            if (wParam != IDC_PORT) {
                return FALSE;
            }
            m_portBox.DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        case CWin32NotifyTarget::kNotificationMessage:
            m_pLogic->OnNotification(static_cast<std::uint32_t>(wParam),
                                     static_cast<std::uintptr_t>(lParam));
            return TRUE;
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_TIMER:
            if (wParam != kFrameTimer) {
                return FALSE;
            }
            // A Win32 timer repeats until it is killed. It is killed before OnFrame, so that a new
            // request made from there survives.
            KillTimer(m_hWnd, kFrameTimer);  // one frame a request
            m_pLogic->OnFrame();
            return TRUE;
        case WM_SYSCOMMAND:
            return OnSysCommand(wParam) ? TRUE : FALSE;  // others: the default handling
        case WM_INITMENUPOPUP:
            if (HIWORD(lParam) != 0) {  // the system menu: name the folder served now
                const auto menu = reinterpret_cast<HMENU>(wParam);
                ModifyMenuW(menu, IDM_SERVED_FOLDER, MF_BYCOMMAND | MF_STRING | MF_GRAYED,
                            IDM_SERVED_FOLDER, Wide(m_pLogic->ServingText()).c_str());
                // The adapter's note, below it, only while there is one.
                DeleteMenu(menu, IDM_ADAPTER_NOTE, MF_BYCOMMAND);
                // The old note has just been deleted, so opening the menu again does not list it
                // twice.
                if (const std::string note = m_pLogic->AdapterNote(); !note.empty()) {
                    AppendMenuW(menu, MF_STRING | MF_GRAYED, IDM_ADAPTER_NOTE, Wide(note).c_str());
                }
            }
            return FALSE;
        // The logic decides what closing does. Left to the default handling, the message would
        // come back as IDCANCEL and reach OnCancel instead.
        case WM_CLOSE:
            m_pLogic->OnClose();
            return TRUE;
        case WM_DESTROY:
            // Notifications are detached before the handle is forgotten. The null handle makes a
            // later DestroyWindow do nothing, and the quit message ends the message loop.
            m_notifyTarget.SetWindow(nullptr);
            m_hWnd = nullptr;
            PostQuitMessage(0);
            return TRUE;
        default:
            return FALSE;
    }
}

double CWin32TransferWindow::RefreshRate() const {
    HDC screen = GetDC(m_hWnd);
    if (screen == nullptr) {
        return 0;
    }
    // 0 and 1 stand for the hardware's default rate, which the system does not name.
    const int rate = GetDeviceCaps(screen, VREFRESH);
    ReleaseDC(m_hWnd, screen);
    // A rate of 60 is returned as it is; 1 becomes 0, the same answer as without a device context.
    return rate > 1 ? rate : 0;
}

void CWin32TransferWindow::RequestFrame(int nDelayMs) {
    // A request made while another is pending resets the same timer instead of adding one, so at
    // most one frame is due.
    SetTimer(m_hWnd, kFrameTimer, static_cast<UINT>(nDelayMs), nullptr);
}

void CWin32TransferWindow::OnInitDialog() {
    m_notifyTarget.SetWindow(m_hWnd);
    FillLists();
    AddSystemMenuItems();
    m_hIcon = LoadProgramIcon(SM_CXICON, SM_CYICON);
    m_hSmallIcon = LoadProgramIcon(SM_CXSMICON, SM_CYSMICON);
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hSmallIcon));
    // The upper end of the range is inclusive, so the kBarRange positions run from 0 to kBarRange
    // - 1.
    for (int nID : kBarIds) {
        SendMessageW(Control(nID), PBM_SETRANGE32, 0, CTransferDialogLogic::kBarRange - 1);
    }
    m_statusRoom.SetControl(Control(IDC_STATUS));
    m_statusTip.Create(m_hWnd, Control(IDC_STATUS));
    // Needed by ShowConnectionState, so it is set before the logic gets its first call below.
    m_nTemplateHeight = TemplateHeightUnits();
    m_pLogic->OnInitDialog(m_startup.strPort, m_startup.strSpeed, m_startup.strFolder);
}

void CWin32TransferWindow::FillLists() {
    m_portBox.Fill(Control(IDC_PORT));
    // Kept in the order of the box's entries: OnCommand turns an index into a speed with it, and
    // ShowPortAndSpeed a speed into an index.
    m_speeds = SpeedChoices();
    for (const std::string& speed : m_speeds) {
        SendMessageW(Control(IDC_SPEED), CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(Wide(speed).c_str()));
    }
}

void CWin32TransferWindow::AddSystemMenuItems() {
    // FALSE asks for the window's own copy of the system menu, which can be changed without
    // touching other windows.
    const HMENU menu = GetSystemMenu(m_hWnd, FALSE);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    if (const std::string about = LoadString(IDS_ABOUTBOX); !about.empty()) {
        AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, Wide(about).c_str());
    }
    AppendMenuW(menu, MF_STRING, IDM_NETWORK_LINE, Wide(LoadString(IDS_NETWORK_LINE_MENU)).c_str());
    AppendMenuW(menu, MF_STRING, IDM_SERVE_FOLDER, Wide(LoadString(IDS_SERVE_FOLDER)).c_str());
    // Named when the menu opens.
    AppendMenuW(menu, MF_STRING | MF_GRAYED, IDM_SERVED_FOLDER, L"");
}

void CWin32TransferWindow::OnCommand(int nID, int nCode) {
    // Controls report losing the focus as the window goes; the user did nothing.
    if (m_bDestroying) {
        return;
    }
    switch (nID) {
        case IDC_CONNECT:
            if (nCode == BN_CLICKED) {
                m_pLogic->OnConnect();
            }
            break;
        case IDC_SPEED:
            // With no entry selected the index is -1, which the test turns away before the cast.
            if (const auto index = SendMessageW(Control(IDC_SPEED), CB_GETCURSEL, 0, 0);
                nCode == CBN_SELCHANGE && index >= 0) {
                m_pLogic->OnSelChangeSpeed(m_speeds.at(static_cast<std::size_t>(index)));
            }
            break;
        case IDC_PORT:
            OnPortBoxCommand(nCode);
            break;
        case IDOK:
            m_pLogic->OnOK();
            break;
        case IDCANCEL:
            m_pLogic->OnCancel();
            break;
        default:
            break;
    }
}

void CWin32TransferWindow::OnPortBoxCommand(int nCode) {
    switch (nCode) {
        case CBN_SELCHANGE:
            // This notification comes before the edit field takes the new text, so the port is
            // looked up by the list's index and not read with Text().
            if (const std::string chosen = m_portBox.ChosenPort(); !chosen.empty()) {
                m_pLogic->OnSelChangePort(chosen);
            }
            break;
        case CBN_EDITCHANGE:
            if (!m_bSettingPortBox) {
                m_pLogic->OnEditChangePort();
            }
            break;
        case CBN_KILLFOCUS:
            // Read as text, because a typed number need not have an entry in the list.
            m_pLogic->OnKillFocusPort(m_portBox.Text());
            break;
        default:
            break;
    }
}

bool CWin32TransferWindow::OnSysCommand(WPARAM nID) {
    // The system uses the low four bits of a system command itself, so they are masked off: 0xF063
    // is compared as 0xF060. The menu's own identifiers must therefore have these bits clear.
    switch (nID & 0xFFF0) {
        case IDM_ABOUTBOX:
            ShowAboutBox(m_hWnd);
            return true;
        case IDM_NETWORK_LINE:
            m_pLogic->OnNetworkLine();
            return true;
        case IDM_SERVE_FOLDER:
            m_pLogic->OnServeFolder();
            return true;
        default:
            return false;
    }
}

void CWin32TransferWindow::ShowPortAndSpeed(const std::string& port, const std::string& speed) {
    // Left alone when it shows the port already, so the caret stays where the user left it.
    if (m_portBox.Text() != port) {
        // The box sends its notifications while Show runs, so the flag needs to be set only around
        // this call.
        m_bSettingPortBox = true;
        m_portBox.Show(port);
        m_bSettingPortBox = false;
    }
    const auto speedEntry = std::find(m_speeds.begin(), m_speeds.end(), speed);
    // A speed that is not in the list leaves the selection unchanged.
    if (speedEntry != m_speeds.end()) {
        SendMessageW(Control(IDC_SPEED), CB_SETCURSEL, speedEntry - m_speeds.begin(), 0);
    }
}

void CWin32TransferWindow::ShowStatus(const std::string& text) {
    SetDlgItemTextW(m_hWnd, IDC_STATUS, Wide(text).c_str());
}

void CWin32TransferWindow::ShowStatusTip(const std::string& tip) {
    m_statusTip.SetText(tip);
}

void CWin32TransferWindow::ShowTitle(const std::string& title) {
    SetWindowTextW(m_hWnd, Wide(title).c_str());
}

void CWin32TransferWindow::ShowBar(int k, int nPos) {
    // Bar numbers outside the range are ignored, which also keeps the index within kBarIds.
    if (k >= 1 && k <= CTransferDialogLogic::kBars) {
        SendMessageW(Control(kBarIds[k - 1]), PBM_SETPOS, static_cast<WPARAM>(nPos), 0);
    }
}

// Connected, the client area reaches down to bar 5 and the room the template leaves below it;
// disconnected, to the Connect button and the same room. Both are measured anew each time in
// the dialog's present units, which the system changes when the window moves to a monitor of
// another DPI. The top edge stays where it is.
void CWin32TransferWindow::ShowConnectionState(bool bConnected, const std::string& buttonText) {
    SetDlgItemTextW(m_hWnd, IDC_CONNECT, Wide(buttonText).c_str());
    // Suppose the template maps to 400 pixels, with bar 5 ending at 390 and the Connect button at
    // 200. The room below is 400 - 390 = 10, so the client area becomes 400 high when connected
    // and 210 when disconnected.
    RECT whole{0, 0, 0, m_nTemplateHeight};
    MapDialogRect(m_hWnd, &whole);
    const int roomBelow = whole.bottom - ControlBottom(m_hWnd, Control(IDC_PROGRESS5));
    const HWND reference = Control(bConnected ? IDC_PROGRESS5 : IDC_CONNECT);
    const int clientHeight = ControlBottom(m_hWnd, reference) + roomBelow;
    RECT client{};
    RECT window{};
    GetClientRect(m_hWnd, &client);
    GetWindowRect(m_hWnd, &window);
    // The client rectangle starts at 0, so its bottom is its height. With the height right
    // already, the window is left alone.
    if (client.bottom == clientHeight) {
        return;
    }
    // The window's height less the client's is what the frame and caption take. A window of 440
    // with a client area of 400 that should be 210 becomes 440 - 400 + 210 = 250.
    SetWindowPos(m_hWnd, nullptr, 0, 0, window.right - window.left,
                 window.bottom - window.top - client.bottom + clientHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWin32TransferWindow::ShowMessage(const std::string& text) {
    // The message box runs its own message loop, so timer ticks and notifications can still reach
    // the logic before this call returns.
    MessageBoxW(m_hWnd, Wide(text).c_str(), Wide(LoadString(IDS_APP_TITLE)).c_str(),
                MB_OK | MB_ICONWARNING);
}

std::string CWin32TransferWindow::ChooseFolder(const std::string& strFolder) {
    return ChooseFolderDialog(m_hWnd, LoadString(IDS_SERVE_FOLDER), strFolder);
}

std::optional<NetworkLineChoice> CWin32TransferWindow::ChooseNetworkLine(
    const NetworkLineChoice& shown, const NetworkLineWords& words) {
    return ChooseNetworkLineDialog(m_hWnd, shown, words);
}

void CWin32TransferWindow::BeginWaitCursor() {
    // There is one place for the old cursor, so each call is paired with EndWaitCursor and pairs
    // do not nest: a second call in between would store the wait cursor as the old one.
    m_hOldCursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

void CWin32TransferWindow::EndWaitCursor() {
    SetCursor(m_hOldCursor);
}

void CWin32TransferWindow::DestroyWindow() {
    // Set first, because destroying the window sends commands before the call returns. It is never
    // cleared, so one object serves one window.
    m_bDestroying = true;
    // Null before creation and after WM_DESTROY, so the destructor may call this again after the
    // logic has.
    if (m_hWnd != nullptr) {
        ::DestroyWindow(m_hWnd);
    }
}
