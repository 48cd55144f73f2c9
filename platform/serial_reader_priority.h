#pragma once
// Lifts the calling thread one step above normal priority when the system allows it; an
// unprivileged process may not, and the thread then goes on at normal priority.

void TryRaiseCurrentThreadPriority();
