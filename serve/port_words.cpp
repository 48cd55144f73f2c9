#include "serve/port_words.h"

#include "base/resource.h"
#include "platform/serial_device_error.h"

namespace {

// Linux's "permission denied" (EACCES): the device is there, the user may not open it. Windows
// answers the same case with "access denied", the code it also gives for a port in use.
constexpr std::uint32_t kLinuxPermissionDenied = 13;
// Linux's "operation not permitted" (EPERM) on opening a device: a sandbox's device rules or a
// security module refuse it, whatever the device's permissions.
constexpr std::uint32_t kLinuxNotPermitted = 1;

struct FixRow {
    System system;
    std::uint32_t code;
    int fix;
    PortRefusal refusal = PortRefusal::kLasting;
};

constexpr FixRow kFixes[] = {
    {System::kLinux, kErrorFileNotFound, IDS_FIX_NO_SUCH_PORT},
    {System::kLinux, kErrorAccessDenied, IDS_FIX_PORT_IN_USE},
    {System::kLinux, kLinuxPermissionDenied, IDS_FIX_PERMISSION},
    {System::kLinux, kErrorDeviceNotSetUp, IDS_FIX_DEVICE_NOT_SET_UP, PortRefusal::kMaySettle},
    {System::kLinux, kLinuxNotPermitted, IDS_FIX_SANDBOX, PortRefusal::kMaySettleOrNeedsStart},
    {System::kLinux, kErrorGenFailure, IDS_FIX_DEVICE_GONE},
    {System::kLinux, kErrorBadDevice, IDS_FIX_NOT_SERIAL_DEVICE},
    {System::kWindows, kErrorFileNotFound, IDS_FIX_NO_SUCH_COM_PORT},
    {System::kWindows, kErrorAccessDenied, IDS_FIX_COM_PORT_IN_USE},
    {System::kWindows, kErrorGenFailure, IDS_FIX_DEVICE_GONE},
    {System::kWindows, kErrorBadDevice, IDS_FIX_NOT_COM_PORT},
};

const FixRow* FindFix(System system, std::uint32_t code) {
    for (const FixRow& row : kFixes) {
        if (row.system == system && row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

PortOptionWords PortOptionWordsFor(System system) {
    if (system == System::kWindows) {
        return {"N|COMn|URL", "Port 1-9 (COM1-9), a COM port name or a server URL"};
    }
    return {"N|DEVICE|URL", "Port 1-9, a device path, or a serial server URL"};
}

int PortFailureFix(System system, std::uint32_t code) {
    const FixRow* row = FindFix(system, code);
    return row != nullptr ? row->fix : 0;
}

PortRefusal PortFailureRefusal(System system, std::uint32_t code) {
    const FixRow* row = FindFix(system, code);
    return row != nullptr ? row->refusal : PortRefusal::kLasting;
}
