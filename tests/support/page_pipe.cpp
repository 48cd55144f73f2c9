/*
 * Makes a pipe of 4096 bytes, fills it so that a further write blocks, and later drains it to
 * return what was written after the filler.
 */
#include "tests/support/page_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/wait_until.h"

PagePipe::PagePipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    m_read = CFileDescriptor(fds[0]);
    m_write = CFileDescriptor(fds[1]);
    // The kernel may round the size up and returns the real one, so a larger pipe is refused. Only
    // the read end is non-blocking, which lets ReadUntil empty the pipe and go on polling.
    if (fcntl(m_write.Get(), F_SETPIPE_SZ, kBytes) != kBytes ||
        fcntl(m_read.Get(), F_SETFL, O_NONBLOCK) != 0) {
        throw std::runtime_error("no pipe of one page");
    }
}

bool PagePipe::Fill() {
    const std::string filler(kBytes, '.');
    return write(m_write.Get(), filler.data(), filler.size()) == kBytes;
}

std::string PagePipe::ReadUntil(const std::string& part) {
    std::string text;
    WaitUntil(
        [&] {
            char buffer[kBytes];
            for (ssize_t got; (got = read(m_read.Get(), buffer, sizeof buffer)) > 0;) {
                text.append(buffer, static_cast<std::size_t>(got));
            }
            // The search starts past the filler, so its dots cannot match.
            return text.find(part, kBytes) != std::string::npos;
        },
        std::chrono::seconds(10));
    return text.size() < kBytes ? std::string() : text.substr(kBytes);
}
