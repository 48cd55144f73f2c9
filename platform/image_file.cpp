/*
 * Gives length, sequential reads and writes, rewinding and flushing of an open file through its
 * descriptor. Read and Write repeat partial system calls until the full count is done, so a short
 * result means end of file or failure.
 */
#include "platform/image_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

std::int64_t CImageFile::Length() const {
    struct stat info {};
    if (::fstat(m_fd.Get(), &info) != 0) {
        return -1;
    }
    return info.st_size;
}

std::size_t CImageFile::Read(std::uint8_t* p, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::read(m_fd.Get(), p + done, n - done);
        // A signal arriving before any byte was read is no failure; the call is simply repeated.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Bytes read before an error are still counted, so the result alone does not tell an error
        // from the end.
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::size_t CImageFile::Write(const std::uint8_t* p, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t put = ::write(m_fd.Get(), p + done, n - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    return done;
}

bool CImageFile::Rewind() {
    return ::lseek(m_fd.Get(), 0, SEEK_SET) == 0;
}

bool CImageFile::Sync() {
    return ::fsync(m_fd.Get()) == 0;
}
