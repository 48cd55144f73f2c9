#pragma once
// An open disk image file: its length, sequential reads and writes at given offsets. The file is
// held by the system's own handle (a descriptor, or a Windows HANDLE), kept as an integer so
// that the layers above see no system header.

#include <cstddef>
#include <cstdint>
#include <utility>

// Prepares the process for image writes: a write past the process's file size limit (ulimit -f)
// then comes back short instead of ending the process with SIGXFSZ, so that a receive can report
// the disk full. Affects the whole process; the transfer engine calls it when it is made.
void IgnoreFileSizeSignal();

class CImageFile {
public:
    // A descriptor on POSIX, a HANDLE on Windows; both systems' "none" is -1.
    using NativeFile = std::intptr_t;
    static constexpr NativeFile kNoFile = -1;

    CImageFile() = default;
    // Takes ownership of the open file.
    explicit CImageFile(NativeFile file) : m_file(file) {}
    ~CImageFile() { Close(); }
    CImageFile(CImageFile&& other) noexcept : m_file(std::exchange(other.m_file, kNoFile)) {}
    CImageFile& operator=(CImageFile&& other) noexcept {
        if (this != &other) {
            Close();
            m_file = std::exchange(other.m_file, kNoFile);
        }
        return *this;
    }
    CImageFile(const CImageFile&) = delete;
    CImageFile& operator=(const CImageFile&) = delete;

    bool IsOpen() const { return m_file != kNoFile; }

    // The file's length in bytes, or -1 when it cannot be had.
    std::int64_t Length() const;

    // Reads up to n bytes at the current position; returns how many were read (fewer at the
    // end of the file or on an error).
    std::size_t Read(std::uint8_t* p, std::size_t n);

    // Writes n bytes at byte `offset` of the file, whatever the current position; returns how
    // many were stored (fewer when the disk is full, the file size limit is reached or the
    // write fails). A short write leaves every other part of the file where it belongs.
    std::size_t WriteAt(const std::uint8_t* p, std::size_t n, std::int64_t offset);

    // Flushes the file's data to the disk; false when that failed.
    bool Sync();

    // Closes the file; false when the close reported an error. Closing a closed file succeeds.
    bool Close();

private:
    NativeFile m_file = kNoFile;
};
