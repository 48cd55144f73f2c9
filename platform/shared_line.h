#pragma once
// The open line of a device, shared with the operations in flight, so that a write or a drain on
// the worker never races with Close on another thread: what the line holds stays valid until the
// last operation using it has finished, and a descriptor's number cannot be reused meanwhile.

#include <memory>
#include <mutex>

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
