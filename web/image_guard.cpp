/*
 * Remembers the name of the image being sent and refuses to remove it. OpenForReading records the
 * name once the file is open, Remove compares against it under the same mutex, and EndUse clears
 * it.
 */
#include "web/image_guard.h"

#include <filesystem>
#include <system_error>

#include "platform/entry_names.h"

namespace fs = std::filesystem;

CImageFile CImageGuard::OpenForReading(const std::string& name) {
    const std::lock_guard lock(m_mutex);
    CImageFile file = m_inner.OpenForReading(name);
    if (file.IsOpen()) {
        m_inUse = name;
    }
    return file;
}

void CImageGuard::EndUse() {
    const std::lock_guard lock(m_mutex);
    m_inUse.clear();
}

CImageGuard::RemoveResult CImageGuard::Remove(const std::string& name) {
    const std::lock_guard lock(m_mutex);
    if (!m_inUse.empty() && EqualsIgnoringCase(m_inUse, name)) {
        return RemoveResult::kInUse;
    }
    const fs::path path = fs::path(m_path) / name;
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still exists here,
    // and removing a link leaves its target.
    const fs::file_status status = fs::symlink_status(path, error);
    if (!fs::exists(status)) {
        return RemoveResult::kMissing;
    }
    if (!fs::is_regular_file(status) && !fs::is_symlink(status)) {
        return RemoveResult::kNotAFile;
    }
    return fs::remove(path, error) ? RemoveResult::kRemoved : RemoveResult::kFailed;
}
