// Orvendel on Windows: the native window over the dialog logic. The command line is the one the
// Linux window reads; --help and --version go to the console or file the output is sent to, or,
// started from Explorer without one, into a message box.

#include <sstream>
#include <string>
#include <vector>

#include "app/startup_settings.h"
#include "app/window_options.h"
#include "dialog/transfer_dialog_logic.h"
#include "platform/win32/text.h"
#include "ui_win32/registry_settings.h"
#include "ui_win32/transfer_window.h"
#include "ui_win32/win32_api.h"

#include <objbase.h>
#include <shellapi.h>

namespace {

// The arguments as UTF-8, the program's name first.
std::vector<std::string> Arguments() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        args.push_back(WideToUtf8(argv[i]));
    }
    LocalFree(argv);
    return args;
}

// Writes the text where the output goes, or shows it when there is no such place.
void Tell(DWORD nStdHandle, const std::string& text, UINT icon) {
    if (text.empty()) {
        return;
    }
    const HANDLE out = GetStdHandle(nStdHandle);
    DWORD written = 0;
    if (out == nullptr || out == INVALID_HANDLE_VALUE ||
        !WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
        MessageBoxW(nullptr, Utf8ToWide(text).c_str(), L"Orvendel", MB_OK | icon);
    }
}

int RunWindow(const std::vector<const char*>& argv) {
    CRegistrySettings settings;
    CWin32TransferWindow window;
    CTransferDialogLogic logic(&window, &settings);
    const RememberedSettings start =
        ReadStartupSettings(static_cast<int>(argv.size()), argv.data(), settings);
    if (!window.Create(&logic, {start.strPort, start.strSpeed, start.strFolder})) {
        return 1;
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (window.Handle() == nullptr || !IsDialogMessageW(window.Handle(), &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::vector<std::string> args = Arguments();
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    const WindowStart start =
        ReadWindowOptions(static_cast<int>(argv.size()), argv.data(), true, out, err);
    Tell(STD_OUTPUT_HANDLE, out.str(), MB_ICONINFORMATION);
    Tell(STD_ERROR_HANDLE, err.str(), MB_ICONWARNING);
    if (start != WindowStart::kOpenWindow) {
        return WindowExitCode(start);
    }
    // The folder dialog is a COM object of the shell.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const int exitCode = RunWindow(argv);
    CoUninitialize();
    return exitCode;
}
