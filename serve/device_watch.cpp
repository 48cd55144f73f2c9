#include "serve/device_watch.h"

#include <sys/stat.h>

namespace {

// The device number of the node at the path (after links); 0 when there is none.
dev_t DeviceAt(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode) ? status.st_rdev : 0;
}

}  // namespace

void CDeviceWatch::Watch(const std::string& path) {
    m_path = path;
    m_device = DeviceAt(path);
}

bool CDeviceWatch::Gone() const {
    return DeviceAt(m_path) != m_device;
}
