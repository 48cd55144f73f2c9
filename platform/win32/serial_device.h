#pragma once
// The serial device on a Windows COM port. The open line is shared with operations in flight
// (see shared_line.h): the handle stays open until the last of them has finished.
//
// The reader waits on a pending one-byte overlapped read together with a stop event, then takes
// exactly what the driver has queued. WaitCommEvent would do the same on Windows, but Wine
// answers it at once on a pseudo-terminal, so the read serves as the wait on both.

#include <memory>
#include <string>

#include "platform/serial_device.h"
#include "platform/shared_line.h"

// The name Windows opens a COM port by: \\.\COMn for COMn or \\.\COMn in any case (COM10 and
// above open by that name alone); any other path as it is.
std::string SystemDevicePath(const std::string& name);

// One open COM port (see serial_device.cpp).
class Win32SerialLine;
extern template class CSharedLineDevice<Win32SerialLine>;

class Win32SerialDevice : public CSharedLineDevice<Win32SerialLine> {
public:
    Win32SerialDevice();
    // Releases the device if it is still open.
    ~Win32SerialDevice() override;

    DeviceError Open(std::int32_t nPort) override;
    std::optional<AdapterLatency> ReceiveLatency() const override;

private:
    // Takes COMn, \\.\COMn, or any other device path Windows opens.
    DeviceError OpenLine(const std::string& path, std::shared_ptr<Win32SerialLine>* pLine) override;
};
