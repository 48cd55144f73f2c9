#pragma once
// SIGINT, SIGTERM and SIGHUP as a descriptor the main loop polls, so that a stop request is
// handled on the main thread like any other event. Construct it before any thread starts: the
// signals are blocked in the constructing thread, and threads started later inherit that.

#include "platform/file_descriptor.h"

class CStopSignals {
public:
    CStopSignals();

    // Readable once a stop signal has arrived.
    int Fd() const { return m_fd.Get(); }
    // Takes the arrived signal; false when none is waiting.
    bool Take();

private:
    CFileDescriptor m_fd;
};
