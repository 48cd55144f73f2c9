#include "platform/image_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

void IgnoreFileSizeSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

namespace {

int DescriptorOf(CImageFile::NativeFile file) {
    return static_cast<int>(file);
}

}  // namespace

std::int64_t CImageFile::Length() const {
    struct stat info {};
    if (::fstat(DescriptorOf(m_file), &info) != 0) {
        return -1;
    }
    return info.st_size;
}

namespace {

// Repeats a partial read or write until all n bytes are done, the end of the file is reached
// or it fails; returns how many bytes were done. `step(done)` does one call from byte `done` on.
template <class Step>
std::size_t RepeatUntilDone(std::size_t n, Step step) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t moved = step(done);
        if (moved < 0 && errno == EINTR) {
            continue;
        }
        if (moved <= 0) {
            break;
        }
        done += static_cast<std::size_t>(moved);
    }
    return done;
}

}  // namespace

std::size_t CImageFile::Read(std::uint8_t* p, std::size_t n) {
    return RepeatUntilDone(
        n, [&](std::size_t done) { return ::read(DescriptorOf(m_file), p + done, n - done); });
}

std::size_t CImageFile::WriteAt(const std::uint8_t* p, std::size_t n, std::int64_t offset) {
    return RepeatUntilDone(n, [&](std::size_t done) {
        return ::pwrite(DescriptorOf(m_file), p + done, n - done,
                        static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    });
}

bool CImageFile::Close() {
    if (!IsOpen()) {
        return true;
    }
    return ::close(DescriptorOf(std::exchange(m_file, kNoFile))) == 0;
}

bool CImageFile::Sync() {
    return ::fsync(DescriptorOf(m_file)) == 0;
}
