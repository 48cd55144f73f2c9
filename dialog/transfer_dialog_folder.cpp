// The folder the window serves: chosen at start-up or through the window's menu, shown in the
// status line's tooltip and the menu, and remembered with the port and speed of a connection.
// The engine works in it; the process's own working directory never changes.

#include <filesystem>
#include <system_error>

#include "base/printable_text.h"
#include "base/resource.h"
#include "base/string_table.h"
#include "dialog/transfer_dialog_logic.h"
#include "platform/working_directory.h"

namespace fs = std::filesystem;

namespace {

// Paths live in the program as UTF-8 on every system.
fs::path PathFromUtf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8FromPath(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The folder's absolute path without "." or ".." steps or a closing separator; empty when it
// is not a folder whose entries can be read.
std::string ReadableFolder(const std::string& strFolder) {
    std::error_code error;
    fs::path path = fs::absolute(PathFromUtf8(strFolder), error).lexically_normal();
    if (error || !fs::is_directory(path, error)) {
        return {};
    }
    const fs::directory_iterator entries(path, error);
    if (error) {
        return {};
    }
    if (!path.has_filename()) {
        path = path.parent_path();  // "/srv/images/" is "/srv/images"; "/" stays "/"
    }
    return Utf8FromPath(path);
}

}  // namespace

// A folder that cannot be served leaves the process's current directory served, and says so.
void CTransferDialogLogic::StartServing(const std::string& strFolder) {
    if (!strFolder.empty() && ServeFolder(strFolder)) {
        return;
    }
    ServeFolder(".");
    if (!strFolder.empty()) {
        ShowFolderRefused(strFolder);
    }
}

// The engine reads the folder only while it runs a job, and none can start before the window
// hands it the next command byte, so an idle engine takes the new folder at once.
bool CTransferDialogLogic::ServeFolder(const std::string& strFolder) {
    const std::string folder = ReadableFolder(strFolder);
    if (folder.empty()) {
        return false;
    }
    m_strFolder = folder;
    m_engine.SetDirectory(MakeSystemDirectory(m_strFolder));
    UpdateStatusTip();
    return true;
}

std::string CTransferDialogLogic::ServingText() const {
    return FormatString(IDS_SERVED_FOLDER, PrintableText(m_strFolder).c_str());
}

std::string CTransferDialogLogic::AdapterNote() const {
    return m_port.m_bRunning ? m_port.AdapterNote() : std::string();
}

void CTransferDialogLogic::UpdateStatusTip() {
    std::string tip = m_strWholeStatus + "\n" + ServingText();
    for (const std::string& line : {NetworkLineText(), AdapterNote()}) {
        if (!line.empty()) {
            tip += "\n" + line;
        }
    }
    m_pView->ShowStatusTip(tip);
}

void CTransferDialogLogic::ShowFolderRefused(const std::string& strFolder) {
    m_pView->ShowMessage(FormatString(IDS_NO_SUCH_FOLDER, strFolder.c_str(), m_strFolder.c_str()));
}

bool CTransferDialogLogic::RefusedWhileBusy() {
    if (m_engine.m_pJob.load() == nullptr) {
        return false;
    }
    m_pView->ShowMessage(LoadString(IDS_FOLDER_BUSY));
    return true;
}

// Asked again after the folder dialog: the remote machine may have started a request while it
// was open.
void CTransferDialogLogic::OnServeFolder() {
    if (RefusedWhileBusy()) {
        return;
    }
    const std::string chosen = m_pView->ChooseFolder(m_strFolder);
    if (chosen.empty() || RefusedWhileBusy()) {
        return;
    }
    if (!ServeFolder(chosen)) {
        ShowFolderRefused(chosen);
    } else if (m_port.m_bRunning) {
        RememberConnection();
    }
}

void CTransferDialogLogic::RememberConnection() {
    m_pSettings->Save({m_strPort, m_strSpeed, m_strFolder});
}
