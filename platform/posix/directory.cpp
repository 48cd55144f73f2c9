#include "platform/posix/directory.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/entry_names.h"

namespace {

// Follows a symbolic link, as opening the entry does.
bool IsRegularFile(const CFileDescriptor& directory, const std::string& entry) {
    struct stat info {};
    return ::fstatat(directory.Get(), entry.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode);
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

bool CPosixDirectory::IsPlainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos;
}

CFileDescriptor CPosixDirectory::OpenDirectory() const {
    return CFileDescriptor(::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::string CPosixDirectory::FullPath() {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(m_path.c_str(), nullptr),
                                                         &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

std::vector<std::string> CPosixDirectory::Entries() {
    CFileDescriptor directory = OpenDirectory();
    if (!directory.IsValid()) {
        return {};
    }
    std::unique_ptr<DIR, DirCloser> search(::fdopendir(directory.Get()));
    if (!search) {
        return {};
    }
    // The search owns the descriptor now and closes it with itself.
    directory.Release();
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(search.get())) {
        names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end(), ListsBefore);
    return names;
}

std::string CPosixDirectory::ResolveName(const CFileDescriptor& directory,
                                         const std::string& name) {
    struct stat info {};
    if (::fstatat(directory.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        return name;
    }
    return FirstEntryMatching(Entries(), name);
}

std::string CPosixDirectory::CompleteName(const std::string& prefix) {
    if (!IsPlainName(prefix)) {
        return {};
    }
    CFileDescriptor directory = OpenDirectory();
    if (!directory.IsValid()) {
        return {};
    }
    return UniqueCompletion(Entries(), prefix, [&](const std::string& entry) {
        return IsRegularFile(directory, entry);
    });
}

CImageFile CPosixDirectory::OpenForReading(const std::string& name) {
    if (!IsPlainName(name)) {
        return {};
    }
    CFileDescriptor directory = OpenDirectory();
    if (!directory.IsValid()) {
        return {};
    }
    const std::string entry = ResolveName(directory, name);
    if (entry.empty()) {
        return {};
    }
    // Only a regular file is opened: opening a device node can act on the device (a terminal
    // raises its modem lines), and a FIFO would wait for a writer. So the entry is checked
    // first, and what was opened must be the file that was checked (O_NONBLOCK and O_NOCTTY
    // guard the open should the entry be replaced in between).
    struct stat checked {};
    if (::fstatat(directory.Get(), entry.c_str(), &checked, 0) != 0 || !S_ISREG(checked.st_mode)) {
        return {};
    }
    CFileDescriptor fd(
        ::openat(directory.Get(), entry.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat opened {};
    if (!fd.IsValid() || ::fstat(fd.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_dev != checked.st_dev || opened.st_ino != checked.st_ino) {
        return {};
    }
    return CImageFile(fd.Release());
}

bool CPosixDirectory::Exists(const std::string& name) {
    if (!IsPlainName(name)) {
        return false;
    }
    return AnyEntryMatches(Entries(), name);
}

WorkingDirectory::CreateResult CPosixDirectory::CreateExclusive(const std::string& name,
                                                                CImageFile* file) {
    if (!IsPlainName(name)) {
        return CreateResult::kFailed;
    }
    CFileDescriptor directory = OpenDirectory();
    if (!directory.IsValid()) {
        return CreateResult::kFailed;
    }
    CFileDescriptor fd(::openat(directory.Get(), name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.IsValid()) {
        return errno == EEXIST ? CreateResult::kExists : CreateResult::kFailed;
    }
    *file = CImageFile(fd.Release());
    return CreateResult::kCreated;
}

std::unique_ptr<WorkingDirectory> MakeSystemDirectory(const std::string& path) {
    return std::make_unique<CPosixDirectory>(path);
}
