#pragma once
// An open disk image file: its length, sequential reads and writes at given offsets.

#include <cstddef>
#include <cstdint>

#include "platform/file_descriptor.h"

// Makes a write past the process's file size limit (ulimit -f) come back short instead of
// ending the process with SIGXFSZ, so that a receive can report the disk full. Affects the
// whole process; the transfer engine calls it when it is made.
void IgnoreFileSizeSignal();

class CImageFile {
public:
    CImageFile() = default;
    explicit CImageFile(CFileDescriptor fd) : m_fd(std::move(fd)) {}

    bool IsOpen() const { return m_fd.IsValid(); }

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

    // Closes the file; false when the close reported an error.
    bool Close() { return m_fd.Close(); }

private:
    CFileDescriptor m_fd;
};
