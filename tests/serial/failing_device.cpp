/*
 * Passes each operation on to a real POSIX device, except the one call that FailsNow picks to
 * fail. Every method gives FAIL_OR its operation's name; a picked call returns m_error at once and
 * never reaches m_real. One counter serves the whole object, and it moves only for the operation
 * named at construction.
 */
#include "tests/serial/failing_device.h"

// The name is compared first, so other operations leave the count alone. With m_nthCall 3, calls 1
// and 2 pass, 3 fails and 4 passes again; with 0 none fails and the calls are merely counted.
bool FailingDevice::FailsNow(const char* szCall) {
    return m_failingCall == szCall && ++m_calls == m_nthCall;
}

// Each operation fails with the chosen error when its turn has come, else does the real thing.
#define FAIL_OR(call, realCall) \
    if (FailsNow(call)) {       \
        return m_error;         \
    }                           \
    return realCall

DeviceError FailingDevice::Open(std::int32_t nPort) {
    FAIL_OR("CreateFile", m_real.Open(nPort));
}

// Uses the same name as Open, so calls of both add to one count.
DeviceError FailingDevice::OpenPath(const std::string& path) {
    FAIL_OR("CreateFile", m_real.OpenPath(path));
}

// A call picked to fail returns before the real close, so m_real stays open.
DeviceError FailingDevice::Close() {
    FAIL_OR("CloseHandle", m_real.Close());
}

DeviceError FailingDevice::GetLineSettings(LineSettings* pSettings) {
    FAIL_OR("GetCommState", m_real.GetLineSettings(pSettings));
}

DeviceError FailingDevice::SetLineSettings(const LineSettings& settings) {
    FAIL_OR("SetCommState", m_real.SetLineSettings(settings));
}

DeviceError FailingDevice::SetEventMask(std::uint32_t dwMask) {
    FAIL_OR("SetCommMask", m_real.SetEventMask(dwMask));
}

DeviceError FailingDevice::SetBufferSizes(std::uint32_t dwInput, std::uint32_t dwOutput) {
    FAIL_OR("SetupComm", m_real.SetBufferSizes(dwInput, dwOutput));
}

DeviceError FailingDevice::Purge() {
    FAIL_OR("PurgeComm", m_real.Purge());
}

DeviceError FailingDevice::PurgeInput() {
    FAIL_OR("PurgeInput", m_real.PurgeInput());
}

DeviceError FailingDevice::SetTimeouts(const LineTimeouts& timeouts) {
    FAIL_OR("SetCommTimeouts", m_real.SetTimeouts(timeouts));
}

DeviceError FailingDevice::SetDtr(bool bRaised) {
    FAIL_OR("EscapeCommFunction", m_real.SetDtr(bRaised));
}

DeviceError FailingDevice::WaitEvent(std::uint32_t* pEvents, std::uint32_t dwTimeoutMs) {
    FAIL_OR("WaitCommEvent", m_real.WaitEvent(pEvents, dwTimeoutMs));
}

DeviceError FailingDevice::Pause(std::uint32_t dwMicroseconds) {
    {
        // The lock ends with this block, so Pauses() need not wait out the real pause. A pause
        // picked to fail is recorded too.
        std::lock_guard lock(m_pausesMutex);
        m_pauses.push_back(dwMicroseconds);
    }
    FAIL_OR("Pause", m_real.Pause(dwMicroseconds));
}

std::vector<std::uint32_t> FailingDevice::Pauses() const {
    std::lock_guard lock(m_pausesMutex);
    return m_pauses;
}

DeviceError FailingDevice::BytesWaiting(std::uint32_t* pCount) {
    FAIL_OR("ClearCommError", m_real.BytesWaiting(pCount));
}

DeviceError FailingDevice::Read(std::uint8_t* pBytes, std::uint32_t nCount, std::uint32_t* pRead) {
    FAIL_OR("ReadFile", m_real.Read(pBytes, nCount, pRead));
}

DeviceError FailingDevice::Write(const std::uint8_t* pBytes, std::uint32_t nCount) {
    FAIL_OR("WriteFile", m_real.Write(pBytes, nCount));
}

DeviceError FailingDevice::Drain() {
    FAIL_OR("FlushFileBuffers", m_real.Drain());
}
