#pragma once
// The images of the served folder as the page shows and changes them: the list with what the
// remote machine types for each, downloads, uploads that come in as new files only (as a
// receive from the line does), and removals that spare the image a send uses.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "web/image_guard.h"

struct ImageEntry {
    std::string name;
    std::int64_t bytes = 0;
    std::int64_t modified = 0;  // seconds since 1970, UTC
    // What the remote machine types for it: the name, or its unique first 14 characters.
    std::string typed;
    // Why the remote machine cannot fetch it; empty when it can.
    std::string unreachable;
};

// A change refused: the HTTP status that fits and the reason in the page's words.
struct StoreRefusal {
    int status = 0;
    std::string reason;
};

class CImageStore {
public:
    explicit CImageStore(CImageGuard& folder) : m_folder(folder) {}

    // The regular files, in the listing's order.
    std::vector<ImageEntry> List();
    // The file's bytes, when an entry of exactly that name is a regular file of at most an
    // image's length.
    std::optional<std::string> Read(const std::string& name);
    // Writes a new image under a hidden name and gives it its name once it is complete: a
    // failure leaves nothing behind, and an existing name (in any case) is never replaced.
    std::optional<StoreRefusal> Upload(const std::string& name, const std::string& image);
    std::optional<StoreRefusal> Remove(const std::string& name);

private:
    std::string TypedName(const std::string& name, std::string* pUnreachable);
    bool IsEntry(const std::string& name);

    CImageGuard& m_folder;
};
