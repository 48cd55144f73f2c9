#include "tests/serial/process_counts.h"

#include <filesystem>
#include <thread>

namespace {

int CountEntries(const char* directory) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) {
        ++count;
    }
    return count;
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
    return CountEntries("/proc/self/task");
}
