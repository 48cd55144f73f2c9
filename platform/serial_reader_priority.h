#pragma once
// What a thread that reads the serial line asks of the system for itself. Each request may be
// refused (an unprivileged process may not raise its priority); the thread then goes on without it.

// Lifts the calling thread one step above normal priority.
void TryRaiseCurrentThreadPriority();

// Asks that the calling thread's timed sleeps end on time rather than up to 50 us late, which
// the system allows by default to batch wake-ups.
void TryTightenCurrentThreadTimers();
