#pragma once
// The serial device on a POSIX terminal. The open line is shared with operations in flight (see
// shared_line.h): the descriptor stays valid until the last of them has finished.

#include <memory>
#include <string>

#include "platform/serial_device.h"
#include "platform/serial_device_names.h"
#include "platform/shared_line.h"

class PosixSerialDevice : public SerialDevice {
public:
    explicit PosixSerialDevice(SerialDeviceRoots roots = {});
    // Releases the device if it is still open.
    ~PosixSerialDevice() override;

    DeviceError Open(std::int32_t nPort) override;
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

    SerialDeviceRoots m_roots;
    CSharedLine<OpenLine> m_line;
};
