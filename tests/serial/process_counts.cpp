#include "tests/serial/process_counts.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

namespace {

// The kernel's flag of a task that has begun to exit (PF_EXITING).
constexpr unsigned long kExiting = 0x4;

int CountEntries(const char* directory) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) {
        ++count;
    }
    return count;
}

// Whether the thread has begun to exit: a joined thread has, yet it stays listed until the
// kernel has finished with it, which on a slow machine takes a while. One gone while being read
// has too.
bool Exiting(const std::filesystem::path& task) {
    const int fd = ::open((task / "stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return true;
    }
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    const std::string text(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    const std::size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) {
        return true;
    }
    // After the name: the state, five numbers, then the flags.
    std::istringstream fields(text.substr(nameEnd + 1));
    std::string skipped;
    for (int field = 0; field < 6; ++field) {
        fields >> skipped;
    }
    unsigned long flags = 0;
    fields >> flags;
    return (flags & kExiting) != 0;
}

}  // namespace

int CountOpenDescriptors() {
    return CountEntries("/proc/self/fd");
}

int CountThreads() {
    // A sanitizer's runtime starts a helper thread along with the first thread the program
    // creates; have that happen before the first count, so that counts compare like with like.
    static const bool kHelpersStarted = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)kHelpersStarted;
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        count += Exiting(task.path()) ? 0 : 1;
    }
    return count;
}
