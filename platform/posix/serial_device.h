#pragma once
// The serial device on a POSIX terminal. The open line is shared with operations in flight (see
// shared_line.h): the descriptor stays valid until the last of them has finished.

#include <memory>
#include <string>

#include "platform/serial_device.h"
#include "platform/serial_device_names.h"
#include "platform/shared_line.h"

// One open terminal (see serial_device.cpp).
class PosixSerialLine;
extern template class CSharedLineDevice<PosixSerialLine>;

class PosixSerialDevice : public CSharedLineDevice<PosixSerialLine> {
public:
    explicit PosixSerialDevice(SerialDeviceRoots roots = {});
    // Releases the device if it is still open.
    ~PosixSerialDevice() override;

    DeviceError Open(std::int32_t nPort) override;
    // Edge-triggered on the terminal: bytes, and a hang-up, that come after a wait announce
    // themselves to the next one.
    bool CountTellsAll() const override { return true; }
    std::optional<AdapterLatency> ReceiveLatency() const override;

private:
    DeviceError OpenLine(const std::string& path, std::shared_ptr<PosixSerialLine>* pLine) override;

    SerialDeviceRoots m_roots;
};
