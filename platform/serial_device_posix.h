#pragma once
// The serial device on a POSIX terminal. The open line is shared with operations in flight, so a
// write or drain on the worker never races with Close on the window thread: the descriptor
// stays valid until the last of them has finished, and its number cannot be reused meanwhile.

#include <memory>
#include <mutex>
#include <string>

#include "platform/serial_device.h"
#include "platform/serial_device_names.h"

class PosixSerialDevice : public SerialDevice {
public:
    explicit PosixSerialDevice(SerialDeviceRoots roots = {});
    // Releases the device if it is still open.
    ~PosixSerialDevice() override;

    std::uint32_t Open(std::int32_t nPort) override;
    std::uint32_t OpenPath(const std::string& path) override;
    std::uint32_t Close() override;
    std::uint32_t GetLineSettings(LineSettings* pSettings) override;
    std::uint32_t SetLineSettings(const LineSettings& settings) override;
    std::uint32_t SetEventMask(std::uint32_t dwMask) override;
    std::uint32_t SetBufferSizes(std::uint32_t dwInput, std::uint32_t dwOutput) override;
    std::uint32_t Purge() override;
    std::uint32_t PurgeInput() override;
    std::uint32_t SetTimeouts(const LineTimeouts& timeouts) override;
    std::uint32_t SetDtr(bool bRaised) override;
    std::uint32_t WaitEvent(std::uint32_t* pEvents) override;
    std::uint32_t BytesWaiting(std::uint32_t* pCount) override;
    std::uint32_t Read(std::uint8_t* pBytes, std::uint32_t nCount, std::uint32_t* pRead) override;
    std::uint32_t Write(const std::uint8_t* pBytes, std::uint32_t nCount) override;
    std::uint32_t Drain() override;

private:
    class OpenLine;

    // The open line, or null when the device is closed.
    std::shared_ptr<OpenLine> Line() const;
    // Runs the operation on the open line; EBADF when the device is closed.
    template <typename Operation>
    std::uint32_t WithLine(Operation operation) const;

    SerialDeviceRoots m_roots;
    mutable std::mutex m_mutex;
    std::shared_ptr<OpenLine> m_line;
};
