#pragma once
// What the process holds right now, to show that nothing leaks across opens and transfers.

#include "tests/support/wait_until.h"

// Open file descriptors (/proc/self/fd).
int CountOpenDescriptors();
// Threads of the process (/proc/self/task) that have not begun to exit.
int CountThreads();
