#pragma once
// CPU time used so far, to show that a wait does not spin and to measure a transfer's cost.

#include <sys/types.h>
#include <time.h>

// Seconds of CPU used by the whole process (the default) or, with CLOCK_THREAD_CPUTIME_ID, by
// the calling thread.
double CpuSeconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID);

// Seconds of CPU all threads of another process have run so far (from /proc: Linux only).
double ProcessCpuSeconds(pid_t pid);
