#pragma once
// A pseudo-terminal pair, by default in raw binary mode: the emulator talks on the master side,
// and the program opens the slave by its path as if it were a serial port.

#include <optional>
#include <string>

#include "platform/posix/file_descriptor.h"

class PseudoTerminal {
public:
    // How the slave's line settings start: raw, or as the kernel makes them (for a test that the
    // program sets them itself).
    enum class Settings { kRaw, kKernelDefault };

    // Opens a new pair; on failure returns nothing and says why in *error.
    static std::optional<PseudoTerminal> Open(std::string* error,
                                              Settings settings = Settings::kRaw);

    int MasterFd() const { return m_master.Get(); }
    int SlaveFd() const { return m_slave.Get(); }
    // The far end goes away, as an unplugged adapter does: the master is closed.
    void CloseMaster() { m_master.Close(); }
    const std::string& SlavePath() const { return m_slavePath; }

private:
    PseudoTerminal(CFileDescriptor master, CFileDescriptor slave, std::string slavePath);

    CFileDescriptor m_master;
    // Held open for the pair's whole life, so that the master never sees a hang-up while the
    // program has the slave closed, and the raw settings stay in place between its opens.
    CFileDescriptor m_slave;
    std::string m_slavePath;
};
