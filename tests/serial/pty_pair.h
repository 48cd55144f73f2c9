#pragma once
// A real pseudo-terminal for serial tests: the port under test opens the slave by its path, the
// test plays the far end on the master. The test keeps its own slave descriptor open, so the
// master never sees a hang-up between the port's opens and the test can read the line settings.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_descriptor.h"

class PtyPair {
public:
    PtyPair();

    const std::string& SlavePath() const { return m_slavePath; }
    int MasterFd() const { return m_master.Get(); }
    int SlaveFd() const { return m_slave.Get(); }

    // Sends bytes towards the port; fails the test if they cannot all go.
    void SendToPort(const std::vector<std::uint8_t>& bytes);
    void SendToPort(const std::string& text);
    // What the port sent, read until nothing has come for `quiet` (or 10 s have passed).
    std::vector<std::uint8_t> ReceiveFromPort(
        std::chrono::milliseconds quiet = std::chrono::milliseconds(200));
    // The far end goes away, as an unplugged adapter does.
    void Hangup();

private:
    CFileDescriptor m_master;
    CFileDescriptor m_slave;
    std::string m_slavePath;
};
