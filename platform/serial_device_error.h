#pragma once
// The error every serial device operation returns, and the one translation of a system error
// number into the code the port records and the window shows. Every operation, opening
// included, goes through it, so one cause reads the same on every path.

#include <cerrno>
#include <cstdint>

// The codes the window names. Any other code is the system's own error number.
enum NamedDeviceError : std::uint32_t {
    kErrorFileNotFound = 2,       // "No such COM port"
    kErrorAccessDenied = 5,       // "in use by another application"
    kErrorNotEnoughMemory = 8,    // no queue storage
    kErrorGenFailure = 31,        // a device that has gone away
    kErrorInvalidParameter = 87,  // a setting the device refuses
    kErrorBadDevice = 1200,       // a path that names no serial device
    // A network line's failures, above every system error number.
    kErrorHostNotFound = 0x20000001,         // the name does not resolve
    kErrorConnectionRefused = 0x20000002,    // nothing listens there
    kErrorNoAnswer = 0x20000003,             // no answer in time, or no route
    kErrorAddressInUse = 0x20000004,         // another program listens there
    kErrorAddressNotAvailable = 0x20000005,  // not an address of this machine
    kErrorComPortRefused = 0x20000006,       // the server will not set its serial port
    kErrorRateRefused = 0x20000007,          // the server answered another rate
    // A device node's permissions refuse a process that is in its group already, or the node
    // is still root's alone: udev has not finished setting a new device up.
    kErrorDeviceNotSetUp = 0x20000101
};

class [[nodiscard]] DeviceError {
public:
    static constexpr DeviceError Success() { return DeviceError(0); }

    // One of the named codes.
    constexpr DeviceError(NamedDeviceError code) : m_code(code) {}

    // No such device: 2. Held by another: 5. A device that has gone away (an unplugged
    // adapter, a hung-up line, a pseudo-terminal not yet unlocked) answers EIO, whose number 5
    // would read as "in use": it is reported as a failing device, 31. Anything else: the
    // system's own number.
    // The call that failed ("open", a static text) is kept with the error number, so that the
    // user reads what the system said.
    static constexpr DeviceError FromSystem(int error, const char* call = nullptr) {
        DeviceError named = CodeForSystemError(error);
        named.m_systemError = error;
        named.m_call = call;
        return named;
    }

    // A named code for what the system reported as `error` from `call`.
    static constexpr DeviceError Named(NamedDeviceError code, int error, const char* call) {
        DeviceError named(code);
        named.m_systemError = error;
        named.m_call = call;
        return named;
    }

    // The error of the system call that just failed.
    static DeviceError LastSystemError(const char* call = nullptr) {
        return FromSystem(errno, call);
    }

    // A Windows error number: a path that names nothing is no such device (3 is Windows'
    // "path not found"), a share refused is "in use" (32), and a device that has stopped
    // answering (21 "not ready", 22 "bad command", 1167 "device not connected", 1617 "device
    // removed") is a failing device. Anything else: the number itself.
    static constexpr DeviceError FromWindows(std::uint32_t error) {
        switch (error) {
            case 3:
                return kErrorFileNotFound;
            case 32:
                return kErrorAccessDenied;
            case 21:
            case 22:
            case 1167:
            case 1617:
                return kErrorGenFailure;
            default:
                return DeviceError(error);
        }
    }

    constexpr bool Ok() const { return m_code == 0; }
    // 0 on success.
    constexpr std::uint32_t Code() const { return m_code; }
    // The system's own error number (errno); 0 when the error did not come from the system.
    constexpr int SystemError() const { return m_systemError; }
    // The system call that failed; null when not known.
    constexpr const char* Call() const { return m_call; }

private:
    constexpr explicit DeviceError(std::uint32_t code) : m_code(code) {}

    static constexpr DeviceError CodeForSystemError(int error) {
        switch (error) {
            case ENOENT:
            case ENODEV:
            case ENXIO:
            case ENOTDIR:
                return kErrorFileNotFound;
            case EBUSY:
                return kErrorAccessDenied;
            case EIO:
                return kErrorGenFailure;
            default:
                return DeviceError(static_cast<std::uint32_t>(error));
        }
    }

    std::uint32_t m_code;
    int m_systemError = 0;
    const char* m_call = nullptr;
};
