/*
 * Separates a permission refusal that joining a group would not cure: EACCES becomes the
 * not-set-up error when the process already has the node's group or the node belongs to group 0.
 * Other cases keep the system's error.
 */
#include "platform/device_refusal.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kRootGroup = 0;

}  // namespace

DeviceError DeviceOpenRefusal(int error, const char* call, const DeviceNodeAccess& access) {
    if (error != EACCES) {
        return DeviceError::FromSystem(error, call);
    }
    const bool inGroup = std::find(access.processGroups.begin(), access.processGroups.end(),
                                   access.nodeGroup) != access.processGroups.end();
    if (inGroup || access.nodeGroup == kRootGroup) {
        return DeviceError::Named(kErrorDeviceNotSetUp, error, call);
    }
    return DeviceError::FromSystem(error, call);
}
