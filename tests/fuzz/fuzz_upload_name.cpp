// Arbitrary names into the checks that an upload from the web page passes before it becomes a
// file: a name they let through names a file of the folder itself and nothing beyond it, and it
// comes back from the JSON the page reads as one well-formed string.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "base/protocol.h"
#include "web/image_guard.h"
#include "web/image_store.h"
#include "web/json_text.h"
#include "web/upload_name.h"

namespace {

namespace fs = std::filesystem;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// A folder of the fuzzer's own in the folder it runs in (the build's: libFuzzer ends the process
// without running exit handlers), made empty at start.
const fs::path& Folder() {
    static const fs::path folder = [] {
        const fs::path path = fs::current_path() / "fuzz_upload_name.folder";
        fs::remove_all(path);
        fs::create_directory(path);
        return path;
    }();
    return folder;
}

// What a name the checks let through must be.
void RequirePlainName(const std::string& name) {
    Require(!name.empty() && name.size() <= kLongestName);
    Require(name.find_first_of("/\\") == std::string::npos && name.front() != '.');
    for (const char c : name) {
        Require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    }
}

// The JSON string holds no raw control character, and a quote only where escaped.
void RequireJsonString(const std::string& json) {
    Require(json.size() >= 2 && json.front() == '"' && json.back() == '"');
    for (std::size_t i = 1; i + 1 < json.size(); ++i) {
        const auto code = static_cast<unsigned char>(json[i]);
        Require(code >= 0x20 && code != 0x7F);
        if (json[i] == '\\') {
            ++i;  // the escaped character
            Require(i + 1 < json.size());
        } else {
            Require(json[i] != '"');
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    RequireJsonString(JsonString(name));
    Require(UploadSizeRefusal(size).empty() == (size == std::size_t{protocol::kImageBytes}));
    if (!UploadNameRefusal(name).empty()) {
        return 0;
    }
    RequirePlainName(name);
    // Let through, the name becomes exactly one new entry of the folder, and only that.
    static const std::unique_ptr<WorkingDirectory> directory =
        MakeSystemDirectory(Folder().string());
    static CImageGuard guard(*directory, Folder().string());
    CImageStore store(guard);
    if (!store.Upload(name, std::string(protocol::kImageBytes, '\0'))) {
        std::error_code error;
        Require(fs::is_regular_file(Folder() / name, error));
        Require(!store.Remove(name));
    }
    Require(fs::is_empty(Folder()));
    return 0;
}
