#include <windows.h>
// After windows.h, which it builds on.
#include <timeapi.h>

#include "platform/serial_reader_priority.h"

void TryRaiseCurrentThreadPriority() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
}

void TryTightenCurrentThreadTimers() {
    // Windows ticks every 15.6 ms unless asked otherwise; the request holds for the whole
    // process until it ends, which is what the reader's short pauses need while the port is used.
    timeBeginPeriod(1);
}
