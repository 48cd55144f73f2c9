#pragma once
// The real POSIX device, except that the n-th call of one named operation fails with a chosen
// error. Operations go by the names the port records for them ("SetCommTimeouts", ...). It also
// records the length of every pause the reader asks for.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/posix/serial_device.h"

class FailingDevice : public SerialDevice {
public:
    FailingDevice(std::string failingCall, int nthCall, DeviceError error)
        : m_failingCall(std::move(failingCall)), m_nthCall(nthCall), m_error(error) {}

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
    // The real device's answer unless told otherwise (SetCountTellsAll).
    bool CountTellsAll() const override { return m_bCountTellsAll; }
    DeviceError Read(std::uint8_t* pBytes, std::uint32_t nCount, std::uint32_t* pRead) override;
    DeviceError Write(const std::uint8_t* pBytes, std::uint32_t nCount) override;
    DeviceError Drain() override;

    // How many calls of the named operation have been made so far.
    int Calls() const { return m_calls; }
    const std::string& FailingCall() const { return m_failingCall; }
    // The pauses asked for so far, in microseconds, in order.
    std::vector<std::uint32_t> Pauses() const;
    // Makes the device answer CountTellsAll so, as a line of another kind would; before Open.
    void SetCountTellsAll(bool bTellsAll) { m_bCountTellsAll = bTellsAll; }

private:
    // True when this call of the named operation is the one to fail.
    bool FailsNow(const char* szCall);

    PosixSerialDevice m_real;
    const std::string m_failingCall;
    const int m_nthCall;
    const DeviceError m_error;
    bool m_bCountTellsAll = m_real.CountTellsAll();
    std::atomic<int> m_calls{0};
    mutable std::mutex m_pausesMutex;
    std::vector<std::uint32_t> m_pauses;
};
