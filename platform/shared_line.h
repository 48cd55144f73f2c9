#pragma once
// The open line of a device, shared with the operations in flight, so that a write or a drain on
// the worker never races with Close on another thread: what the line holds stays valid until the
// last operation using it has finished, and a descriptor's number cannot be reused meanwhile.

#include <memory>
#include <mutex>
#include <string>

#include "platform/serial_device.h"
#include "platform/serial_device_error.h"

template <typename Line>
class CSharedLine {
public:
    // `closed` is what every operation answers while no line is open.
    explicit CSharedLine(DeviceError closed) : m_closed(closed) {}

    // The open line, or null when none is.
    std::shared_ptr<Line> Get() const {
        std::lock_guard lock(m_mutex);
        return m_line;
    }

    // Makes the line the open one; false, leaving the line alone, when one is open already.
    bool Set(std::shared_ptr<Line> line) {
        std::lock_guard lock(m_mutex);
        if (m_line) {
            return false;
        }
        m_line = std::move(line);
        return true;
    }

    // Lets go of the open line (null when none was): it ends with the last operation using it.
    std::shared_ptr<Line> Take() {
        std::lock_guard lock(m_mutex);
        return std::move(m_line);
    }

    // Runs the operation on the open line; the closed answer when no line is open.
    template <typename Operation>
    DeviceError With(Operation operation) const {
        const std::shared_ptr<Line> line = Get();
        return line ? operation(*line) : m_closed;
    }

    DeviceError Closed() const { return m_closed; }

private:
    const DeviceError m_closed;
    mutable std::mutex m_mutex;
    std::shared_ptr<Line> m_line;
};

// A device whose open line is a Line in a CSharedLine: it opens one line at a time, closes under
// the holder's lock, and hands every operation to the open line, answering the closed error
// while none is open (outputs are zero then). Line has SerialDevice's operations from
// GetLineSettings to Drain, and Release(), which gives up exclusive use when the device closes.
// Each device's file, where its Line is complete, instantiates the device's holder (its header
// declares that with `extern template`), and the device's destructor closes it.
template <typename Line>
class CSharedLineDevice : public SerialDevice {
public:
    DeviceError OpenPath(const std::string& path) final;
    DeviceError Close() final;
    DeviceError GetLineSettings(LineSettings* pSettings) final;
    DeviceError SetLineSettings(const LineSettings& settings) final;
    DeviceError SetEventMask(std::uint32_t dwMask) final;
    DeviceError SetBufferSizes(std::uint32_t dwInput, std::uint32_t dwOutput) final;
    DeviceError Purge() final;
    DeviceError PurgeInput() final;
    DeviceError SetTimeouts(const LineTimeouts& timeouts) final;
    DeviceError SetDtr(bool bRaised) final;
    DeviceError WaitEvent(std::uint32_t* pEvents, std::uint32_t dwTimeoutMs) final;
    DeviceError Pause(std::uint32_t dwMicroseconds) final;
    DeviceError BytesWaiting(std::uint32_t* pCount) final;
    DeviceError Read(std::uint8_t* pBytes, std::uint32_t nCount, std::uint32_t* pRead) final;
    DeviceError Write(const std::uint8_t* pBytes, std::uint32_t nCount) final;
    DeviceError Drain() final;

protected:
    // `closed` is what every operation answers while no line is open.
    explicit CSharedLineDevice(DeviceError closed) : m_line(closed) {}

    // The path the open line was opened by; of the last line opened once it has closed. Set and
    // read on the owner's thread.
    const std::string& OpenedPath() const { return m_openedPath; }

    // Runs an operation of the device's own on the open line; the closed answer when none is.
    template <typename Operation>
    DeviceError WithLine(Operation operation) const {
        return m_line.With(operation);
    }

private:
    // Opens the line that the path names; *pLine is the open line on success.
    virtual DeviceError OpenLine(const std::string& path, std::shared_ptr<Line>* pLine) = 0;

    CSharedLine<Line> m_line;
    std::string m_openedPath;
};

template <typename Line>
DeviceError CSharedLineDevice<Line>::OpenPath(const std::string& path) {
    if (m_line.Get()) {
        return kErrorAccessDenied;
    }
    std::shared_ptr<Line> line;
    if (const DeviceError error = OpenLine(path, &line); !error.Ok()) {
        return error;
    }
    if (!m_line.Set(std::move(line))) {
        return kErrorAccessDenied;
    }
    m_openedPath = path;
    return DeviceError::Success();
}

template <typename Line>
DeviceError CSharedLineDevice<Line>::Close() {
    const std::shared_ptr<Line> line = m_line.Take();
    if (!line) {
        return m_line.Closed();
    }
    line->Release();
    return DeviceError::Success();
}

template <typename Line>
DeviceError CSharedLineDevice<Line>::GetLineSettings(LineSettings* pSettings) {
    return m_line.With([&](Line& line) { return line.GetLineSettings(pSettings); });
}

template <typename Line>
DeviceError CSharedLineDevice<Line>::SetLineSettings(const LineSettings& settings) {
    return m_line.With([&](Line& line) { return line.SetLineSettings(settings); });
}

template <typename Line>
DeviceError CSharedLineDevice<Line>::SetEventMask(std::uint32_t dwMask) {
    return m_line.With([&](Line& line) { return line.SetEventMask(dwMask); });
}

template <typename Line>
DeviceError CSharedLineDevice<Line>::SetBufferSizes(std::uint32_t dwInput, std::uint32_t dwOutput) {
    return m_line.With([&](Line& line) { return line.SetBufferSizes(dwInput, dwOutput); });
}

template <typename Line>
DeviceError CSharedLineDevice<Line>::Purge() {
    return m_line.With([](Line& line) { return line.Purge(); });
}

template <typename Line>
DeviceError CSharedLineDevice<Line>::PurgeInput() {
    return m_line.With([](Line& line) { return line.PurgeInput(); });
}

template <typename Line>
DeviceError CSharedLineDevice<Line>::SetTimeouts(const LineTimeouts& timeouts) {
    return m_line.With([&](Line& line) { return line.SetTimeouts(timeouts); });
}

template <typename Line>
DeviceError CSharedLineDevice<Line>::SetDtr(bool bRaised) {
    return m_line.With([&](Line& line) { return line.SetDtr(bRaised); });
}

template <typename Line>
DeviceError CSharedLineDevice<Line>::WaitEvent(std::uint32_t* pEvents, std::uint32_t dwTimeoutMs) {
    *pEvents = 0;
    return m_line.With([&](Line& line) { return line.WaitEvent(pEvents, dwTimeoutMs); });
}

template <typename Line>
DeviceError CSharedLineDevice<Line>::Pause(std::uint32_t dwMicroseconds) {
    return m_line.With([&](Line& line) { return line.Pause(dwMicroseconds); });
}

template <typename Line>
DeviceError CSharedLineDevice<Line>::BytesWaiting(std::uint32_t* pCount) {
    *pCount = 0;
    return m_line.With([&](Line& line) { return line.BytesWaiting(pCount); });
}

template <typename Line>
DeviceError CSharedLineDevice<Line>::Read(std::uint8_t* pBytes, std::uint32_t nCount,
                                          std::uint32_t* pRead) {
    *pRead = 0;
    return m_line.With([&](Line& line) { return line.Read(pBytes, nCount, pRead); });
}

template <typename Line>
DeviceError CSharedLineDevice<Line>::Write(const std::uint8_t* pBytes, std::uint32_t nCount) {
    return m_line.With([&](Line& line) { return line.Write(pBytes, nCount); });
}

template <typename Line>
DeviceError CSharedLineDevice<Line>::Drain() {
    return m_line.With([](Line& line) { return line.Drain(); });
}
