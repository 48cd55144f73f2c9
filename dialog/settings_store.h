#pragma once
// The port, speed and folder the window last connected with, kept between runs where the system
// keeps a user's settings: QSettings on Linux, the registry on Windows.

#include <string>

struct RememberedSettings {
    // Each empty when nothing is remembered (or, from the command line, when it names nothing).
    // The folder is a UTF-8 path.
    std::string strPort;
    std::string strSpeed;
    std::string strFolder;
};

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual RememberedSettings Load() const = 0;
    virtual void Save(const RememberedSettings& settings) = 0;
};

// What the window starts with: each setting as the command line names it, else as remembered,
// else the built-in default (port 1, 19,200 bit/s, an empty folder: the process's current
// directory).
RememberedSettings StartupSettings(const RememberedSettings& remembered,
                                   const RememberedSettings& named);
