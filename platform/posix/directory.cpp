#include "platform/posix/directory.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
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

// Holds the directory's advisory lock: every process serving it takes the lock to claim a name
// or publish a file, so that checking a name's case variants and creating it are one step.
class FolderLock {
public:
    explicit FolderLock(const CFileDescriptor& directory) : m_fd(directory.Get()) {
        // A file system that cannot lock leaves the step unguarded against other processes.
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FolderLock() { ::flock(m_fd, LOCK_UN); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd;
};

// A receive holds its hidden file locked while it runs; one that nobody holds was left by a
// process that ended mid-receive, and is removed. False when the entry is in use or stays.
bool RemoveIfAbandoned(const CFileDescriptor& directory, const std::string& entry) {
    CFileDescriptor fd(::openat(directory.Get(), entry.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    return fd.IsValid() && ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0 &&
           ::unlinkat(directory.Get(), entry.c_str(), 0) == 0;
}

// Renames without ever replacing an entry.
bool RenameNoReplace(const CFileDescriptor& directory, const std::string& from,
                     const std::string& to) {
    const int dir = directory.Get();
    if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL) {
        return false;
    }
    // A file system without that kind of rename: a hard link never replaces either.
    if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) {
        return false;
    }
    ::unlinkat(dir, from.c_str(), 0);  // should it stay, the next receive of the name clears it
    return true;
}

}  // namespace

bool CPosixDirectory::IsPlainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && !IsReceivingName(name);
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
    return WithoutReceivingNames(AllEntries());
}

std::vector<std::string> CPosixDirectory::AllEntries() const {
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
    const FolderLock lock(directory);
    const std::string hidden = ReceivingName(name);
    for (const std::string& entry : AllEntries()) {
        if (EqualsIgnoringCase(entry, name) ||
            (EqualsIgnoringCase(entry, hidden) && !RemoveIfAbandoned(directory, entry))) {
            return CreateResult::kExists;
        }
    }
    CFileDescriptor fd(::openat(directory.Get(), hidden.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.IsValid()) {
        return errno == EEXIST ? CreateResult::kExists : CreateResult::kFailed;
    }
    // Locked until it is closed, so that no other process takes it for abandoned.
    ::flock(fd.Get(), LOCK_EX | LOCK_NB);
    *file = CImageFile(fd.Release());
    return CreateResult::kCreated;
}

// Under the folder lock, so that the file is closed (and no longer locked itself) and named
// without another process claiming either name in between.
bool CPosixDirectory::Publish(const std::string& name, CImageFile* file) {
    CFileDescriptor directory = OpenDirectory();
    const FolderLock lock(directory);
    const std::string hidden = ReceivingName(name);
    if (file->Close() && !Exists(name) && RenameNoReplace(directory, hidden, name)) {
        ::fsync(directory.Get());  // the new name reaches the disk as the data did
        return true;
    }
    ::unlinkat(directory.Get(), hidden.c_str(), 0);
    return false;
}

// Removed while still open and locked: no other process can touch the entry meanwhile.
void CPosixDirectory::Discard(const std::string& name, CImageFile* file) {
    ::unlinkat(OpenDirectory().Get(), ReceivingName(name).c_str(), 0);
    file->Close();
}

std::unique_ptr<WorkingDirectory> MakeSystemDirectory(const std::string& path) {
    return std::make_unique<CPosixDirectory>(path);
}
