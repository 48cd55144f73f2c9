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

class Win32SerialDevice : public SerialDevice {
public:
    Win32SerialDevice();
    // Releases the device if it is still open.
    ~Win32SerialDevice() override;

    DeviceError Open(std::int32_t nPort) override;
    // Takes COMn, \\.\COMn, or any other device path Windows opens.
    DeviceError OpenPath(const std::string& path) override;
    DeviceError Close() override;
    DeviceError GetLineSettings(LineSettings* pSettings) override;
    DeviceError SetLineSettings(const LineSettings& settings) override;
    DeviceError SetEventMask(std::uint32_t dwMask) override;
    DeviceError SetBufferSizes(std::uint32_t dwInput, std::uint32_t dwOutput) override;
    DeviceError Purge() override;
    DeviceError PurgeInput() override;
    DeviceError SetTimeouts(const LineTimeouts& timeouts) override;
    DeviceError SetDtr(bool bRaised) override;
    DeviceError WaitEvent(std::uint32_t* pEvents, std::uint32_t dwTimeoutMs) override;
    DeviceError Pause(std::uint32_t dwMicroseconds) override;
    DeviceError BytesWaiting(std::uint32_t* pCount) override;
    DeviceError Read(std::uint8_t* pBytes, std::uint32_t nCount, std::uint32_t* pRead) override;
    DeviceError Write(const std::uint8_t* pBytes, std::uint32_t nCount) override;
    DeviceError Drain() override;

private:
    class OpenLine;

    CSharedLine<OpenLine> m_line;
};
