#include "platform/win32/serial_device.h"

#include <windows.h>

#include <algorithm>

#include "platform/serial_device_names.h"
#include "platform/win32/text.h"

namespace {

DeviceError LastError() {
    return DeviceError::FromWindows(GetLastError());
}

DeviceError Result(BOOL succeeded) {
    return succeeded ? DeviceError::Success() : LastError();
}

// An event owned for the life of an open line.
class CEvent {
public:
    explicit CEvent(bool bManualReset)
        : m_handle(CreateEventW(nullptr, bManualReset, FALSE, nullptr)) {}
    ~CEvent() {
        if (m_handle != nullptr) {
            CloseHandle(m_handle);
        }
    }
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// Runs one overlapped read or write on the device to its end: `start` begins it with the
// OVERLAPPED it is given. The bytes it moved, or the error.
template <typename Start>
DeviceError RunOverlapped(HANDLE device, Start start, DWORD* pMoved) {
    CEvent done(true);
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.Get();
    if (!start(&overlapped) && GetLastError() != ERROR_IO_PENDING) {
        return LastError();
    }
    return Result(GetOverlappedResult(device, &overlapped, pMoved, TRUE));
}

}  // namespace

// One open device with the reader's stop event and its pending one-byte read. A byte that read
// brought is held until Read hands it over, ahead of what the driver queued after it.
class Win32SerialLine {
public:
    HANDLE device = INVALID_HANDLE_VALUE;
    CEvent stop{true};
    CEvent arrival{true};

    ~Win32SerialLine() {
        if (device != INVALID_HANDLE_VALUE) {
            Release();
            CloseHandle(device);
        }
    }

    bool Ready() const { return stop.Get() != nullptr && arrival.Get() != nullptr; }

    // Ends a wait in progress and the pending read; the system may still write to the read's
    // OVERLAPPED until it has ended.
    void Release() {
        SetEvent(stop.Get());
        std::lock_guard lock(m_mutex);
        if (m_bReadPending) {
            CancelIoEx(device, &m_readWait);
            DWORD moved = 0;
            GetOverlappedResult(device, &m_readWait, &moved, TRUE);
            m_bReadPending = false;
        }
        m_bHeld = false;
    }

    DeviceError GetLineSettings(LineSettings* pSettings) {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(device, &dcb)) {
            return LastError();
        }
        pSettings->dwBaudRate = dcb.BaudRate;
        pSettings->byteSize = dcb.ByteSize;
        pSettings->parity = dcb.Parity;
        pSettings->stopBits = dcb.StopBits;
        return DeviceError::Success();
    }

    DeviceError SetLineSettings(const LineSettings& settings) {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(device, &dcb)) {
            return LastError();
        }
        // A raw binary line: no flow control, no character replaced or dropped, DTR and RTS up.
        dcb.BaudRate = settings.dwBaudRate;
        dcb.ByteSize = settings.byteSize;
        dcb.Parity = settings.parity;
        dcb.StopBits = settings.stopBits;
        dcb.fBinary = TRUE;
        dcb.fParity = settings.parity != kNoParity;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fAbortOnError = FALSE;
        if (!SetCommState(device, &dcb)) {
            return LastError();
        }
        DCB actual{};
        actual.DCBlength = sizeof actual;
        if (!GetCommState(device, &actual)) {
            return LastError();
        }
        return RateCloseEnough(actual.BaudRate, settings.dwBaudRate) ? DeviceError::Success()
                                                                     : kErrorInvalidParameter;
    }

    DeviceError SetEventMask(std::uint32_t dwMask) {
        // The stop event stays set until the mask is armed again, so every wait returns at once.
        return Result((dwMask & kEventRxChar) != 0 ? ResetEvent(stop.Get()) : SetEvent(stop.Get()));
    }

    DeviceError SetBufferSizes(std::uint32_t dwInput, std::uint32_t dwOutput) {
        return Result(SetupComm(device, dwInput, dwOutput));
    }

    DeviceError Purge() {
        const DeviceError error = PurgeInput();
        return error.Ok() ? Result(PurgeComm(device, PURGE_TXCLEAR)) : error;
    }

    DeviceError SetTimeouts(const LineTimeouts& timeouts) {
        // Reads have no time-outs: the reader's read waits for its byte, and every other read
        // asks for exactly what is queued. Only the write limit is taken.
        COMMTIMEOUTS limits{};
        limits.WriteTotalTimeoutMultiplier = timeouts.writeTotalMultiplier;
        limits.WriteTotalTimeoutConstant = timeouts.writeTotalConstant;
        return Result(SetCommTimeouts(device, &limits));
    }

    DeviceError SetDtr(bool bRaised) {
        if (EscapeCommFunction(device, bRaised ? SETDTR : CLRDTR)) {
            return DeviceError::Success();
        }
        // A device without modem lines has no DTR to move.
        return GetLastError() == ERROR_NOT_SUPPORTED ? DeviceError::Success() : LastError();
    }

    DeviceError Drain() { return Result(FlushFileBuffers(device)); }

    DeviceError WaitEvent(std::uint32_t* pEvents, std::uint32_t dwTimeoutMs) {
        if (m_bGoneReported) {
            // A device that has gone away: from now on only the stop or the time ends a wait.
            WaitForSingleObject(stop.Get(), dwTimeoutMs);
            return DeviceError::Success();
        }
        if (const DeviceError error = StartRead(); !error.Ok()) {
            return Gone();
        }
        const HANDLE waits[] = {stop.Get(), arrival.Get()};
        const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, dwTimeoutMs);
        if (woken == WAIT_OBJECT_0 + 1) {
            return Collect(pEvents);
        }
        // A pending read goes on: the next wait takes it up again.
        return woken == WAIT_FAILED ? LastError() : DeviceError::Success();
    }

    DeviceError Pause(std::uint32_t dwMicroseconds) {
        // Only the stop is watched: arriving characters do not end the pause.
        WaitForSingleObject(stop.Get(), (dwMicroseconds + 999) / 1000);
        return DeviceError::Success();
    }

    DeviceError BytesWaiting(std::uint32_t* pCount) {
        std::lock_guard lock(m_mutex);
        COMSTAT status{};
        if (!QueuedStatus(&status)) {
            return kErrorGenFailure;
        }
        *pCount = status.cbInQue + (m_bHeld ? 1 : 0);
        return DeviceError::Success();
    }

    DeviceError Read(std::uint8_t* pBytes, std::uint32_t nCount, std::uint32_t* pRead) {
        std::lock_guard lock(m_mutex);
        if (nCount != 0 && m_bHeld) {
            *pBytes++ = m_heldByte;
            --nCount;
            m_bHeld = false;
            *pRead = 1;
        }
        COMSTAT status{};
        if (!QueuedStatus(&status)) {
            return *pRead != 0 ? DeviceError::Success() : kErrorGenFailure;
        }
        // Exactly what is queued: a read with no time-outs ends as soon as it has its bytes.
        const DWORD wanted = std::min<DWORD>(nCount, status.cbInQue);
        if (wanted == 0 || m_bReadPending) {
            return DeviceError::Success();
        }
        DWORD moved = 0;
        const DeviceError error = RunOverlapped(
            device,
            [&](OVERLAPPED* pOverlapped) {
                return ReadFile(device, pBytes, wanted, nullptr, pOverlapped);
            },
            &moved);
        *pRead += moved;
        return *pRead != 0 ? DeviceError::Success() : error;
    }

    DeviceError PurgeInput() {
        std::lock_guard lock(m_mutex);
        if (m_bReadPending && HasOverlappedIoCompleted(&m_readWait)) {
            DWORD moved = 0;
            GetOverlappedResult(device, &m_readWait, &moved, FALSE);
            m_bReadPending = false;
        }
        m_bHeld = false;
        return Result(PurgeComm(device, PURGE_RXCLEAR));
    }

    DeviceError Write(const std::uint8_t* pBytes, std::uint32_t nCount) {
        DWORD moved = 0;
        const DeviceError error = RunOverlapped(
            device,
            [&](OVERLAPPED* pOverlapped) {
                return WriteFile(device, pBytes, nCount, nullptr, pOverlapped);
            },
            &moved);
        // The write time-out drops what has not gone; only a write refused outright fails.
        return error.Ok() || moved != 0 ? DeviceError::Success() : error;
    }

private:
    bool QueuedStatus(COMSTAT* pStatus) {
        DWORD errors = 0;
        return ClearCommError(device, &errors, pStatus) != 0;
    }

    // Begins the one-byte read the reader waits on, unless one is pending or a byte is held.
    DeviceError StartRead() {
        std::lock_guard lock(m_mutex);
        if (m_bReadPending || m_bHeld) {
            if (m_bHeld) {
                SetEvent(arrival.Get());
            }
            return DeviceError::Success();
        }
        m_readWait = OVERLAPPED{};
        m_readWait.hEvent = arrival.Get();
        ResetEvent(arrival.Get());
        if (ReadFile(device, &m_heldByte, 1, nullptr, &m_readWait) ||
            GetLastError() == ERROR_IO_PENDING) {
            m_bReadPending = true;
            return DeviceError::Success();
        }
        return LastError();
    }

    // Takes up the ended read: a byte held, a cancelled read, or a line that has gone.
    DeviceError Collect(std::uint32_t* pEvents) {
        std::lock_guard lock(m_mutex);
        if (m_bHeld) {
            *pEvents = kEventRxChar;
            return DeviceError::Success();
        }
        if (!m_bReadPending) {
            return DeviceError::Success();  // a purge took the read meanwhile
        }
        DWORD moved = 0;
        const BOOL ended = GetOverlappedResult(device, &m_readWait, &moved, FALSE);
        if (!ended && GetLastError() == ERROR_IO_INCOMPLETE) {
            return DeviceError::Success();
        }
        m_bReadPending = false;
        if (ended && moved == 1) {
            m_bHeld = true;
            *pEvents = kEventRxChar;
            return DeviceError::Success();
        }
        if (!ended && GetLastError() == ERROR_OPERATION_ABORTED) {
            return DeviceError::Success();
        }
        // A read that ends empty or in error: the device answers no more when it cannot report
        // its state either (Wine's reads end empty once the far end has closed).
        COMSTAT status{};
        return QueuedStatus(&status) ? DeviceError::Success() : GoneLocked();
    }

    DeviceError Gone() {
        std::lock_guard lock(m_mutex);
        return GoneLocked();
    }

    DeviceError GoneLocked() {
        m_bGoneReported = true;
        return kErrorGenFailure;
    }

    std::mutex m_mutex;
    OVERLAPPED m_readWait{};
    bool m_bReadPending = false;
    bool m_bHeld = false;
    std::uint8_t m_heldByte = 0;
    // Touched by the one thread that looks at the line at a time.
    bool m_bGoneReported = false;
};

template class CSharedLineDevice<Win32SerialLine>;

Win32SerialDevice::Win32SerialDevice()
    : CSharedLineDevice(DeviceError::FromWindows(ERROR_INVALID_HANDLE)) {}

Win32SerialDevice::~Win32SerialDevice() {
    // Nothing is left to report to once the device is being destroyed.
    static_cast<void>(Close());
}

DeviceError Win32SerialDevice::Open(std::int32_t nPort) {
    const std::string path = DevicePathForPort(nPort, SerialDeviceRoots{});
    return path.empty() ? kErrorFileNotFound : OpenPath(path);
}

std::optional<AdapterLatency> Win32SerialDevice::ReceiveLatency() const {
    return ReadAdapterLatency(OpenedPath(), SerialDeviceRoots{});
}

DeviceError Win32SerialDevice::OpenLine(const std::string& path,
                                        std::shared_ptr<Win32SerialLine>* pLine) {
    auto line = std::make_shared<Win32SerialLine>();
    if (!line->Ready()) {
        return LastError();
    }
    // No sharing: the port is ours alone until it is closed.
    line->device =
        CreateFileW(Utf8ToWide(SystemDevicePath(path)).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (line->device == INVALID_HANDLE_VALUE) {
        return LastError();
    }
    // A file or another device is no COM port.
    DCB settings{};
    settings.DCBlength = sizeof settings;
    if (!GetCommState(line->device, &settings)) {
        return kErrorFileNotFound;
    }
    *pLine = std::move(line);
    return DeviceError::Success();
}

std::unique_ptr<SerialDevice> MakeSystemSerialDevice() {
    return std::make_unique<Win32SerialDevice>();
}
