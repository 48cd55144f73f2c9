/*
 * Reads CPU time in seconds, from a POSIX clock for the calling process or thread, or by summing
 * the per-thread figures under /proc for a process given by its pid.
 */
#include "tests/support/cpu_time.h"

#include <filesystem>
#include <fstream>
#include <string>

double CpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double ProcessCpuSeconds(pid_t pid) {
    namespace fs = std::filesystem;
    double seconds = 0;
    std::error_code error;
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        // schedstat's first field counts the nanoseconds the thread has run.
        std::ifstream schedstat(task.path() / "schedstat");
        double nanoseconds = 0;
        // A thread that ended after the directory was listed has no file left to read, so it adds
        // nothing.
        if (schedstat >> nanoseconds) {
            seconds += nanoseconds / 1e9;
        }
    }
    return seconds;
}
