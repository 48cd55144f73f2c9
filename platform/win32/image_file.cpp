#include <windows.h>

#include <utility>

#include "platform/image_file.h"

namespace {

HANDLE HandleOf(CImageFile::NativeFile file) {
    return reinterpret_cast<HANDLE>(file);
}

// One call moves at most this much, so a count always fits a DWORD.
constexpr std::size_t kMaxStep = 1 << 30;

DWORD StepSize(std::size_t remaining) {
    return static_cast<DWORD>(remaining < kMaxStep ? remaining : kMaxStep);
}

}  // namespace

void IgnoreFileSizeSignal() {
    // Windows has no file size signal: a write the disk cannot hold fails and comes back short.
}

std::int64_t CImageFile::Length() const {
    LARGE_INTEGER size{};
    return GetFileSizeEx(HandleOf(m_file), &size) ? size.QuadPart : -1;
}

std::size_t CImageFile::Read(std::uint8_t* p, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        DWORD moved = 0;
        if (!ReadFile(HandleOf(m_file), p + done, StepSize(n - done), &moved, nullptr) ||
            moved == 0) {
            break;
        }
        done += moved;
    }
    return done;
}

std::size_t CImageFile::WriteAt(const std::uint8_t* p, std::size_t n, std::int64_t offset) {
    std::size_t done = 0;
    while (done < n) {
        // The offset in the OVERLAPPED makes the write positioned on a synchronous handle.
        const auto at = static_cast<std::uint64_t>(offset) + done;
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(at & 0xFFFFFFFFU);
        position.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD moved = 0;
        if (!WriteFile(HandleOf(m_file), p + done, StepSize(n - done), &moved, &position) ||
            moved == 0) {
            break;
        }
        done += moved;
    }
    return done;
}

bool CImageFile::Sync() {
    return FlushFileBuffers(HandleOf(m_file)) != 0;
}

bool CImageFile::Close() {
    if (!IsOpen()) {
        return true;
    }
    return CloseHandle(HandleOf(std::exchange(m_file, kNoFile))) != 0;
}
