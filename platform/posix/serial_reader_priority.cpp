#include "platform/serial_reader_priority.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

void TryRaiseCurrentThreadPriority() {
    // On Linux a nice value set for a thread id applies to that thread alone.
    const id_t tid = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (errno == 0) {
        setpriority(PRIO_PROCESS, tid, current - 1);
    }
}

void TryTightenCurrentThreadTimers() {
    // The slack is a per-thread setting, in nanoseconds.
    constexpr unsigned long kSlackNs = 1000;
    prctl(PR_SET_TIMERSLACK, kSlackNs, 0UL, 0UL, 0UL);
}
