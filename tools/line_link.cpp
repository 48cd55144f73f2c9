/*
 * Keeps a symbolic link at a fixed path for as long as its object lives. Create swaps the link in
 * by renaming and records path and target only once that has worked. Removal, from the destructor
 * or a signal handler, compares the link with that record and leaves a changed one alone.
 */
#include "tools/line_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

LineLink::~LineLink() {
    RemoveIfOurs();
}

void LineLink::RemoveIfOurs() const noexcept {
    if (m_linkPath.empty()) {
        return;
    }
    char target[4096];
    const ssize_t length = ::readlink(m_linkPath.c_str(), target, sizeof target);
    // readlink adds no terminating zero, so the lengths are compared first; its -1 on failure
    // matches no size.
    if (length == static_cast<ssize_t>(m_target.size()) &&
        std::memcmp(target, m_target.data(), m_target.size()) == 0) {
        ::unlink(m_linkPath.c_str());
    }
}

bool LineLink::Create(const std::string& linkPath, const std::string& target, std::string* error) {
    struct stat info {};
    if (::lstat(linkPath.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        *error = linkPath + ": exists and is not a symbolic link";
        return false;
    }
    // Made under a temporary name and renamed into place, so the path never names nothing
    // while an old link is replaced.
    const std::string temporary = linkPath + ".new" + std::to_string(::getpid());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
        *error = linkPath + ": cannot create the link: " + std::strerror(errno);
        return false;
    }
    if (::rename(temporary.c_str(), linkPath.c_str()) != 0) {
        *error = linkPath + ": cannot create the link: " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    m_linkPath = linkPath;
    m_target = target;
    return true;
}
