#pragma once
// The real POSIX device, except that the n-th call of one named operation fails with a chosen
// code. Operations go by the names the port records for them ("SetCommTimeouts", ...).

#include <atomic>
#include <string>

#include "platform/serial_device_posix.h"

class FailingDevice : public SerialDevice {
public:
    FailingDevice(std::string failingCall, int nthCall, std::uint32_t dwCode)
        : m_failingCall(std::move(failingCall)), m_nthCall(nthCall), m_dwCode(dwCode) {}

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

    // How many calls of the named operation have been made so far.
    int Calls() const { return m_calls; }
    const std::string& FailingCall() const { return m_failingCall; }

private:
    // True when this call of the named operation is the one to fail.
    bool FailsNow(const char* szCall);

    PosixSerialDevice m_real;
    const std::string m_failingCall;
    const int m_nthCall;
    const std::uint32_t m_dwCode;
    std::atomic<int> m_calls{0};
};
