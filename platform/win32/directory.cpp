#include "platform/win32/directory.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <memory>

#include "platform/entry_names.h"
#include "platform/win32/text.h"

namespace {

constexpr DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;

// Names Windows gives to devices in every folder.
constexpr std::array<const char*, 22> kDeviceNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

bool IsDeviceName(const std::string& name) {
    // "CON.DSK" and "CON " open the console as "CON" does.
    std::string stem = name.substr(0, name.find('.'));
    stem.erase(stem.find_last_not_of(' ') + 1);
    return std::any_of(kDeviceNames.begin(), kDeviceNames.end(),
                       [&](const char* device) { return EqualsIgnoringCase(stem, device); });
}

bool IsRefusedCharacter(char c) {
    return static_cast<unsigned char>(c) < 0x20 ||
           std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
}

// A regular file: neither a folder nor a device. Follows a link, as opening the entry does.
bool IsRegularFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != kNoAttributes &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

struct FindCloser {
    void operator()(HANDLE search) const { FindClose(search); }
};

}  // namespace

bool CWin32Directory::IsPlainName(const std::string& name) {
    return !name.empty() && std::none_of(name.begin(), name.end(), IsRefusedCharacter) &&
           !IsDeviceName(name) && !IsReceivingName(name);
}

std::wstring CWin32Directory::PathOf(const std::string& entry) const {
    return Utf8ToWide(m_path) + L"\\" + Utf8ToWide(entry);
}

std::string CWin32Directory::FullPath() {
    const std::wstring path = Utf8ToWide(m_path);
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(length, L'\0');
    if (length == 0 || GetFullPathNameW(path.c_str(), length, full.data(), nullptr) >= length) {
        return {};
    }
    full.resize(wcslen(full.c_str()));
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == kNoAttributes || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return {};
    }
    return WideToUtf8(full);
}

std::vector<std::string> CWin32Directory::Entries() {
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = PathOf("*");
    std::unique_ptr<void, FindCloser> search(FindFirstFileExW(
        pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
    if (search.get() == INVALID_HANDLE_VALUE) {
        search.release();
        return {};
    }
    std::vector<std::string> names;
    do {
        // A name that is not valid UTF-16 cannot be spelt on the line: it is left out.
        if (std::string name = WideToUtf8(found.cFileName); !name.empty()) {
            names.push_back(std::move(name));
        }
    } while (FindNextFileW(search.get(), &found));
    std::sort(names.begin(), names.end(), ListsBefore);
    return WithoutReceivingNames(std::move(names));
}

std::string CWin32Directory::ResolveName(const std::string& name) {
    if (GetFileAttributesW(PathOf(name).c_str()) != kNoAttributes) {
        return name;
    }
    return FirstEntryMatching(Entries(), name);
}

std::string CWin32Directory::CompleteName(const std::string& prefix) {
    if (!IsPlainName(prefix)) {
        return {};
    }
    return UniqueCompletion(Entries(), prefix, [&](const std::string& entry) {
        return IsPlainName(entry) && IsRegularFile(PathOf(entry));
    });
}

CImageFile CWin32Directory::OpenForReading(const std::string& name) {
    if (!IsPlainName(name)) {
        return {};
    }
    const std::string entry = ResolveName(name);
    if (entry.empty() || !IsRegularFile(PathOf(entry))) {
        return {};
    }
    HANDLE file = CreateFileW(PathOf(entry).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    // What was opened must be a file on a disk, should the entry have been replaced meanwhile.
    CImageFile image(reinterpret_cast<CImageFile::NativeFile>(file));
    return GetFileType(file) == FILE_TYPE_DISK ? std::move(image) : CImageFile();
}

bool CWin32Directory::Exists(const std::string& name) {
    return IsPlainName(name) && AnyEntryMatches(Entries(), name);
}

// The file system ignores case, so the hidden names of two receives of one name in different
// cases are one entry: the receive that holds it open (unshared) keeps every other process from
// removing it or creating it again. The name is checked after the hidden file is made, so a
// receive that published meanwhile is seen.
WorkingDirectory::CreateResult CWin32Directory::CreateExclusive(const std::string& name,
                                                                CImageFile* file) {
    if (!IsPlainName(name)) {
        return CreateResult::kFailed;
    }
    const std::wstring hidden = PathOf(ReceivingName(name));
    DeleteFileW(hidden.c_str());  // one that nobody holds open was left by an ended process
    // CREATE_NEW never replaces an entry; FILE_FLAG_OPEN_REPARSE_POINT never follows a link.
    HANDLE created = CreateFileW(hidden.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (created == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? CreateResult::kExists
                                                                           : CreateResult::kFailed;
    }
    *file = CImageFile(reinterpret_cast<CImageFile::NativeFile>(created));
    if (Exists(name)) {
        Discard(name, file);
        return CreateResult::kExists;
    }
    return CreateResult::kCreated;
}

// A rename without MOVEFILE_REPLACE_EXISTING never replaces an entry, in any case.
bool CWin32Directory::Publish(const std::string& name, CImageFile* file) {
    const std::wstring hidden = PathOf(ReceivingName(name));
    if (file->Close() &&
        MoveFileExW(hidden.c_str(), PathOf(name).c_str(), MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    DeleteFileW(hidden.c_str());
    return false;
}

void CWin32Directory::Discard(const std::string& name, CImageFile* file) {
    file->Close();
    DeleteFileW(PathOf(ReceivingName(name)).c_str());
}

std::unique_ptr<WorkingDirectory> MakeSystemDirectory(const std::string& path) {
    return std::make_unique<CWin32Directory>(path);
}
