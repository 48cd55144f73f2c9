#include "tests/serial/process_counts.h"

#include <filesystem>
#include <fstream>
#include <iterator>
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
// kernel has finished with it, which on a slow machine takes a while.
bool Exiting(const std::filesystem::path& task) {
    std::ifstream stat(task / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const std::size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) {
        return true;  // gone while being read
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
