#pragma once
// Owns one POSIX file descriptor and closes it when it goes out of scope, so that no early
// return can leak it.

#include <unistd.h>

#include <utility>

class CFileDescriptor {
public:
    CFileDescriptor() = default;
    explicit CFileDescriptor(int fd) : m_fd(fd) {}
    ~CFileDescriptor() { Close(); }

    CFileDescriptor(CFileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    CFileDescriptor& operator=(CFileDescriptor&& other) noexcept {
        if (this != &other) {
            Close();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;

    int Get() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }

    // Gives up ownership: the caller (or whatever it hands the descriptor to) closes it.
    int Release() { return std::exchange(m_fd, -1); }

    // Closes the descriptor now; false when close() reported an error. Closing an empty
    // holder succeeds.
    bool Close() {
        if (m_fd < 0) {
            return true;
        }
        const int result = ::close(std::exchange(m_fd, -1));
        return result == 0;
    }

private:
    int m_fd = -1;
};
