/*
 * Lists, reads, adds and removes images through the guarded folder, and turns each failure into an
 * HTTP status with a reason. Read, Upload and Remove put the name through UploadNameRefusal before
 * they touch the folder. Upload and Remove give nullopt for success and a StoreRefusal otherwise,
 * while Read gives nullopt for a refusal. The store keeps no list of its own: List and IsEntry ask
 * the folder afresh at each call.
 */
#include "web/image_store.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "base/protocol.h"
#include "web/upload_name.h"

namespace fs = std::filesystem;

namespace {

// The line carries at most this many characters of a name.
constexpr std::size_t kTypedLength = 14;

// Seven bits and no control character: what the remote machine can type.
bool Typeable(const std::string& name) {
    return std::all_of(name.begin(), name.end(), [](char c) {
        const auto code = static_cast<unsigned char>(c);
        return code >= 0x20 && code < 0x7F;
    });
}

std::int64_t SecondsSince1970(fs::file_time_type time) {
    const auto system = std::chrono::file_clock::to_sys(time);
    return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

}  // namespace

std::vector<ImageEntry> CImageStore::List() {
    std::vector<ImageEntry> images;
    const fs::path folder = m_folder.FullPath();
    for (const std::string& name : m_folder.Entries()) {
        std::error_code error;
        const fs::path path = folder / name;
        // The error code keeps a file that vanishes after the listing from throwing: it counts as
        // no regular file and is skipped.
        if (name == "." || name == ".." || !fs::is_regular_file(path, error)) {
            continue;
        }
        ImageEntry image;
        image.name = name;
        // On an error file_size gives the largest uintmax_t, which the cast turns into -1, so the
        // entry is listed as not an image.
        image.bytes = static_cast<std::int64_t>(fs::file_size(path, error));
        image.modified = SecondsSince1970(fs::last_write_time(path, error));
        image.typed = TypedName(name, &image.unreachable);
        // A name that cannot be typed keeps its own reason; the size is judged only when the name
        // is no obstacle.
        if (image.unreachable.empty() && image.bytes != protocol::kImageBytes) {
            image.unreachable = "not an image: " + std::to_string(image.bytes) + " bytes";
        }
        images.push_back(std::move(image));
    }
    return images;
}

// A longer name is reached by its first 14 characters when no other entry begins with them, as
// the engine completes it.
std::string CImageStore::TypedName(const std::string& name, std::string* pUnreachable) {
    if (!Typeable(name)) {
        *pUnreachable = "its name holds characters the remote machine cannot type";
        return {};
    }
    if (name.size() <= kTypedLength) {
        return name;
    }
    // BACKUP-JANUARY.img is longer than 14 characters, so BACKUP-JANUARY is tried. It serves only
    // if the folder completes it to this very name; an entry called just BACKUP-JANUARY, or a
    // second one beginning so, gets its own reason below.
    const std::string prefix = name.substr(0, kTypedLength);
    if (m_folder.CompleteName(prefix) == name) {
        return prefix;
    }
    *pUnreachable = m_folder.Exists(prefix) ? "its first 14 characters name " + prefix + " instead"
                                            : "another name begins with the same 14 characters";
    return {};
}

// Compares byte for byte with the listing, so a name in another case is no entry, even where the
// file system would open it.
bool CImageStore::IsEntry(const std::string& name) {
    const std::vector<std::string> entries = m_folder.Entries();
    return std::find(entries.begin(), entries.end(), name) != entries.end();
}

std::optional<std::string> CImageStore::Read(const std::string& name) {
    if (!UploadNameRefusal(name).empty() || !IsEntry(name)) {
        return std::nullopt;
    }
    CImageFile file = m_folder.OpenToCopy(name);
    const std::int64_t length = file.Length();
    // The length sizes the buffer below, so this bound also limits the memory one download takes.
    // A shorter file passes.
    if (!file.IsOpen() || length < 0 || length > protocol::kImageBytes) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(length), '\0');
    // Cuts the string to the count that was read, so a short read leaves no padding of zeros at
    // the end.
    bytes.resize(file.Read(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    return bytes;
}

std::optional<StoreRefusal> CImageStore::Upload(const std::string& name, const std::string& image) {
    if (std::string reason = UploadNameRefusal(name); !reason.empty()) {
        return StoreRefusal{400, std::move(reason)};
    }
    if (std::string reason = UploadSizeRefusal(image.size()); !reason.empty()) {
        return StoreRefusal{400, std::move(reason)};
    }
    // Given at two points, because the name can be taken when the file is created or by the time
    // it is published.
    const StoreRefusal exists{409, "an image of that name (in any case) is there already"};
    CImageFile file;
    switch (m_folder.CreateExclusive(name, &file)) {
        case WorkingDirectory::CreateResult::kCreated:
            break;
        case WorkingDirectory::CreateResult::kExists:
            return exists;
        case WorkingDirectory::CreateResult::kFailed:
            return StoreRefusal{507, "the folder takes no new file: is it writable?"};
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.data());
    // Sync comes before Publish, so the name is given only after the whole image was written and
    // synced.
    if (file.WriteAt(bytes, image.size(), 0) != image.size() || !file.Sync()) {
        m_folder.Discard(name, &file);
        return StoreRefusal{507, "the image could not be written whole: is the disk full?"};
    }
    if (!m_folder.Publish(name, &file)) {
        return exists;
    }
    return std::nullopt;
}

std::optional<StoreRefusal> CImageStore::Remove(const std::string& name) {
    if (std::string reason = UploadNameRefusal(name); !reason.empty()) {
        return StoreRefusal{400, std::move(reason)};
    }
    switch (m_folder.Remove(name)) {
        case CImageGuard::RemoveResult::kRemoved:
            return std::nullopt;
        case CImageGuard::RemoveResult::kInUse:
            return StoreRefusal{409, "the remote machine is fetching it"};
        case CImageGuard::RemoveResult::kMissing:
            return StoreRefusal{404, "there is no such image"};
        case CImageGuard::RemoveResult::kNotAFile:
            return StoreRefusal{400, "it is not a file"};
        case CImageGuard::RemoveResult::kFailed:
            break;
    }
    return StoreRefusal{500, "the folder would not let it go: is it writable?"};
}
