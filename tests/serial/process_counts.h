#pragma once
// What the process holds right now, to show that nothing leaks across opens and transfers.

#include <chrono>
#include <functional>

// Open file descriptors (/proc/self/fd).
int CountOpenDescriptors();
// Threads of the process (/proc/self/task).
int CountThreads();
// CPU seconds the whole process has used so far.
double ProcessCpuSeconds();

// Checks the condition every millisecond until it holds or the time-out passes; true if it held.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
