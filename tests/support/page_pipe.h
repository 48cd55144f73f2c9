#pragma once
// A pipe of one page that the test fills, so that whatever a program writes to it next waits
// until the test reads: an output nobody reads.

#include <string>

#include "platform/posix/file_descriptor.h"

class PagePipe {
public:
    static constexpr int kBytes = 4096;

    // Throws when the system gives no such pipe.
    PagePipe();

    int WriteEnd() const { return m_write.Get(); }
    // Fills the empty pipe with kBytes of filler; false when it took less.
    bool Fill();
    // Reads what comes until it holds `part` or ten seconds have passed, and returns it without
    // the filler of one filling before it.
    std::string ReadUntil(const std::string& part);

private:
    CFileDescriptor m_read;
    CFileDescriptor m_write;
};
