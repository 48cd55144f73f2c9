#pragma once
// Tells whether the device the port opened is still there: an unplugged adapter's node goes
// away (so does a pseudo-terminal's when its far end closes), and a device that has since
// appeared at the same path (a replugged adapter, a link pointed elsewhere) is another one,
// which must be opened anew.

#include <sys/types.h>

#include <string>

class CDeviceWatch {
public:
    // Remembers the device now at the path; call right after opening it.
    void Watch(const std::string& path);
    // True when the path no longer names the device remembered.
    bool Gone() const;

private:
    std::string m_path;
    dev_t m_device = 0;
};
