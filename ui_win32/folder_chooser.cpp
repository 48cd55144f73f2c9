/*
 * Drives the shell's file-open dialog through COM, which the calling thread must have initialized
 * beforehand, and turns the picked item into a path.
 */
#include "ui_win32/folder_chooser.h"

#include <shobjidl.h>

#include "platform/win32/text.h"

namespace {

// Releases a COM interface when it goes.
template <typename T>
class ComPtr {
public:
    ~ComPtr() {
        if (m_p != nullptr) {
            m_p->Release();
        }
    }
    // Hands the raw slot to calls that fill it without releasing what it holds, so use it only
    // while the pointer is null.
    T** operator&() { return &m_p; }
    T* operator->() const { return m_p; }
    T* get() const { return m_p; }

private:
    T* m_p = nullptr;
};

}  // namespace

std::string ChooseFolderDialog(HWND hOwner, const std::string& title, const std::string& start) {
    ComPtr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&dialog)))) {
        return {};
    }
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    dialog->SetTitle(Utf8ToWide(title).c_str());
    ComPtr<IShellItem> startItem;
    // A start path the shell cannot parse is skipped, and the dialog picks its own starting
    // folder.
    if (SUCCEEDED(SHCreateItemFromParsingName(Utf8ToWide(start).c_str(), nullptr,
                                              IID_PPV_ARGS(&startItem)))) {
        dialog->SetFolder(startItem.get());
    }
    // Cancelling comes back as a failure code too.
    if (FAILED(dialog->Show(hOwner))) {
        return {};
    }
    ComPtr<IShellItem> chosen;
    wchar_t* path = nullptr;
    if (FAILED(dialog->GetResult(&chosen)) ||
        FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        return {};
    }
    const std::string folder = WideToUtf8(path);
    // GetDisplayName allocated the path for the caller, so it is freed once converted.
    CoTaskMemFree(path);
    return folder;
}
