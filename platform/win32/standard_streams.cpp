#include <windows.h>

#include <cstdio>

#include "platform/standard_streams.h"

namespace {

// A handle the process was given that names nothing (none, or one its parent did not pass on)
// could be handed out again to a port or a socket opened later.
bool Names(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

}  // namespace

// The console's handles and the C run-time's streams on them: a handle that names nothing is
// replaced by the null device for both.
bool OpenMissingStandardStreams() {
    const struct {
        DWORD id;
        std::FILE* stream;
        const char* mode;
    } streams[] = {
        {STD_INPUT_HANDLE, stdin, "r"},
        {STD_OUTPUT_HANDLE, stdout, "w"},
        {STD_ERROR_HANDLE, stderr, "w"},
    };
    for (const auto& s : streams) {
        if (Names(GetStdHandle(s.id))) {
            continue;
        }
        const HANDLE null =
            CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (null == INVALID_HANDLE_VALUE || !SetStdHandle(s.id, null) ||
            std::freopen("NUL", s.mode, s.stream) == nullptr) {
            return false;
        }
    }
    return true;
}

void WriteStandardOutput(std::string_view bytes) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written == 0) {
            return;
        }
        bytes.remove_prefix(written);
    }
}
