#include "platform/posix/serial_device.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/device_refusal.h"
#include "platform/posix/file_descriptor.h"
#include "platform/posix/serial_device_termios.h"

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Added to the time the queued bytes need on the wire before a drain gives up.
constexpr milliseconds kDrainMargin{500};
// How long a drain sleeps between looks at the output queue.
constexpr milliseconds kDrainMinStep{1};
constexpr milliseconds kDrainMaxStep{10};

// Who may open the device node at `path`: its group, and this process's groups.
DeviceNodeAccess NodeAccess(const std::string& path) {
    DeviceNodeAccess access;
    struct stat node {};
    if (stat(path.c_str(), &node) == 0) {
        access.nodeGroup = node.st_gid;
    }
    access.processGroups.push_back(getegid());
    const int count = getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        const int got = getgroups(count, groups.data());
        access.processGroups.insert(access.processGroups.end(), groups.begin(),
                                    groups.begin() + std::max(got, 0));
    }
    return access;
}

int PollMilliseconds(Clock::duration remaining) {
    const auto ms = std::chrono::ceil<milliseconds>(remaining).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, 60'000));
}

}  // namespace

// One open device with its wake event and the epoll set the reader waits on. Releases what it
// took (exclusive mode, the lock, low-latency mode) before its descriptors close.
class PosixSerialLine {
public:
    CFileDescriptor device;
    CFileDescriptor wake;
    CFileDescriptor epoll;
    bool locked = false;
    bool exclusive = false;
    bool lowLatencySet = false;
    int savedSerialFlags = 0;
    std::atomic<std::uint32_t> rate{9600};
    // 0: writes wait as long as it takes. Until the port sets its limits (a worker may write
    // while a reconnect is still configuring the line), a write ends within a second too.
    std::atomic<std::uint32_t> writeTimeoutMs{1000};
    std::atomic<std::uint32_t> writeTimeoutPerByteMs{0};

    ~PosixSerialLine() { Release(); }

    DeviceError Acquire() {
        if (!isatty(device.Get())) {
            return kErrorBadDevice;
        }
        if (flock(device.Get(), LOCK_EX | LOCK_NB) != 0) {
            return errno == EWOULDBLOCK ? kErrorAccessDenied
                                        : DeviceError::LastSystemError("flock");
        }
        locked = true;
        if (ioctl(device.Get(), TIOCEXCL) != 0) {
            return DeviceError::LastSystemError("ioctl TIOCEXCL");
        }
        exclusive = true;
        SetLowLatency();
        return PrepareWait();
    }

    // Drops exclusive use; the descriptors close when the last operation in flight lets go.
    void Release() {
        if (lowLatencySet) {
            serial_struct serial{};
            if (ioctl(device.Get(), TIOCGSERIAL, &serial) == 0) {
                serial.flags = savedSerialFlags;
                ioctl(device.Get(), TIOCSSERIAL, &serial);
            }
            lowLatencySet = false;
        }
        if (exclusive) {
            ioctl(device.Get(), TIOCNXCL);
            exclusive = false;
        }
        if (locked) {
            flock(device.Get(), LOCK_UN);
            locked = false;
        }
    }

    DeviceError SetEventMask(std::uint32_t dwMask) {
        std::uint64_t count = 1;
        if ((dwMask & kEventRxChar) != 0) {
            // Arming takes back a wake left by an earlier clear (none: EAGAIN, also fine).
            return read(wake.Get(), &count, sizeof count) >= 0 || errno == EAGAIN
                       ? DeviceError::Success()
                       : DeviceError::LastSystemError();
        }
        // The wake stays signalled, so every wait until the next arm returns at once.
        return write(wake.Get(), &count, sizeof count) == sizeof count
                   ? DeviceError::Success()
                   : DeviceError::LastSystemError();
    }

    // Discards what waits in the driver in the given direction(s).
    DeviceError Flush(int queues) {
        // A device that has gone away holds nothing to discard.
        return tcflush(device.Get(), queues) == 0 || errno == EIO ? DeviceError::Success()
                                                                  : DeviceError::LastSystemError();
    }

    DeviceError WaitEvent(std::uint32_t* pEvents, std::uint32_t dwTimeoutMs) {
        *pEvents = 0;
        epoll_event ready[2];
        const int timeoutMs = dwTimeoutMs == kWaitForever ? -1 : static_cast<int>(dwTimeoutMs);
        const int count = epoll_wait(epoll.Get(), ready, 2, timeoutMs);
        if (count < 0) {
            return DeviceError::LastSystemError();
        }
        bool woken = false;
        bool received = false;
        bool gone = false;
        for (int i = 0; i < count; ++i) {
            if (ready[i].data.fd == wake.Get()) {
                woken = true;
            } else if ((ready[i].events & (EPOLLHUP | EPOLLERR)) != 0) {
                gone = true;
            } else if ((ready[i].events & EPOLLIN) != 0) {
                received = true;
            }
        }
        if (woken) {
            return DeviceError::Success();
        }
        if (gone) {
            // A device that has gone away stays "ready" for ever: from now on only a cleared
            // mask ends a wait.
            epoll_ctl(epoll.Get(), EPOLL_CTL_DEL, device.Get(), nullptr);
            return kErrorGenFailure;
        }
        *pEvents = received ? kEventRxChar : 0;
        return DeviceError::Success();
    }

    DeviceError Pause(std::uint32_t dwMicroseconds) {
        // Only the wake is watched: arriving characters do not end the pause.
        pollfd woken{wake.Get(), POLLIN, 0};
        const timespec duration{static_cast<time_t>(dwMicroseconds / 1'000'000),
                                static_cast<long>(dwMicroseconds % 1'000'000) * 1000};
        if (ppoll(&woken, 1, &duration, nullptr) < 0 && errno != EINTR) {
            return DeviceError::LastSystemError();
        }
        return DeviceError::Success();
    }

    DeviceError GetLineSettings(LineSettings* pSettings) {
        return ReadTermiosSettings(device.Get(), pSettings);
    }

    DeviceError SetLineSettings(const LineSettings& settings) {
        const DeviceError error = WriteTermiosSettings(device.Get(), settings);
        if (error.Ok()) {
            rate = settings.dwBaudRate;
        }
        return error;
    }

    DeviceError SetBufferSizes(std::uint32_t, std::uint32_t) {
        // The kernel sizes its own buffers.
        return DeviceError::Success();
    }

    DeviceError Purge() { return Flush(TCIOFLUSH); }
    DeviceError PurgeInput() { return Flush(TCIFLUSH); }

    DeviceError SetTimeouts(const LineTimeouts& timeouts) {
        // Reads never wait (the descriptor is non-blocking), so only the write limit is kept.
        writeTimeoutMs = timeouts.writeTotalConstant;
        writeTimeoutPerByteMs = timeouts.writeTotalMultiplier;
        return DeviceError::Success();
    }

    DeviceError SetDtr(bool bRaised) {
        const int dtr = TIOCM_DTR;
        if (ioctl(device.Get(), bRaised ? TIOCMBIS : TIOCMBIC, &dtr) == 0) {
            return DeviceError::Success();
        }
        // A device without modem lines (a pseudo-terminal) has no DTR to move, and one that has
        // gone away has no line left to drop.
        if (errno == ENOTTY || errno == EINVAL || (errno == EIO && !bRaised)) {
            return DeviceError::Success();
        }
        return DeviceError::LastSystemError();
    }

    DeviceError BytesWaiting(std::uint32_t* pCount) {
        int waiting = 0;
        if (ioctl(device.Get(), FIONREAD, &waiting) != 0) {
            return DeviceError::LastSystemError();
        }
        *pCount = static_cast<std::uint32_t>(std::max(waiting, 0));
        return DeviceError::Success();
    }

    DeviceError Read(std::uint8_t* pBytes, std::uint32_t nCount, std::uint32_t* pRead) {
        if (nCount == 0) {
            return DeviceError::Success();
        }
        const ssize_t got = read(device.Get(), pBytes, nCount);
        if (got < 0) {
            return errno == EAGAIN ? DeviceError::Success() : DeviceError::LastSystemError();
        }
        *pRead = static_cast<std::uint32_t>(got);
        return DeviceError::Success();
    }

    DeviceError Write(const std::uint8_t* pBytes, std::uint32_t nCount) {
        const std::uint32_t timeoutMs = writeTimeoutMs + writeTimeoutPerByteMs * nCount;
        const Clock::time_point deadline = Clock::now() + milliseconds(timeoutMs);
        std::uint32_t sent = 0;
        while (sent < nCount) {
            const ssize_t written = write(device.Get(), pBytes + sent, nCount - sent);
            if (written > 0) {
                sent += static_cast<std::uint32_t>(written);
                continue;
            }
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written < 0 && errno != EAGAIN) {
                // Refused at once is a failure; an error after some bytes went ends the write.
                return sent == 0 ? DeviceError::LastSystemError() : DeviceError::Success();
            }
            if (!WaitWritable(timeoutMs == 0 ? -1 : PollMilliseconds(deadline - Clock::now()))) {
                return DeviceError::Success();  // the time-out: what has not gone is dropped
            }
        }
        return DeviceError::Success();
    }

    DeviceError Drain() {
        int queued = 0;
        if (ioctl(device.Get(), TIOCOUTQ, &queued) != 0) {
            return DeviceError::LastSystemError();
        }
        const Clock::time_point deadline = Clock::now() + WireTime(queued) + kDrainMargin;
        while (queued > 0) {
            if (Clock::now() >= deadline) {
                return DeviceError::FromSystem(
                    ETIMEDOUT);  // a dead adapter must not hold the caller for ever
            }
            std::this_thread::sleep_for(
                std::clamp<Clock::duration>(WireTime(queued), kDrainMinStep, kDrainMaxStep));
            if (ioctl(device.Get(), TIOCOUTQ, &queued) != 0) {
                return DeviceError::LastSystemError();
            }
        }
        return tcdrain(device.Get()) == 0 ? DeviceError::Success() : DeviceError::LastSystemError();
    }

private:
    void SetLowLatency() {
        // Drivers with a latency timer (FTDI: 16 ms) then pass each byte on at once.
        serial_struct serial{};
        if (ioctl(device.Get(), TIOCGSERIAL, &serial) != 0) {
            return;
        }
        savedSerialFlags = serial.flags;
        serial.flags |= ASYNC_LOW_LATENCY;
        lowLatencySet = ioctl(device.Get(), TIOCSSERIAL, &serial) == 0;
    }

    DeviceError PrepareWait() {
        wake = CFileDescriptor(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        epoll = CFileDescriptor(epoll_create1(EPOLL_CLOEXEC));
        if (!wake.IsValid() || !epoll.IsValid()) {
            return DeviceError::LastSystemError(wake.IsValid() ? "epoll_create1" : "eventfd");
        }
        // Edge-triggered on the device: a wait reports characters received since the previous
        // wait, not bytes left in the driver while the queue is full.
        epoll_event onDevice{};
        onDevice.events = EPOLLIN | EPOLLET;
        onDevice.data.fd = device.Get();
        epoll_event onWake{};
        onWake.events = EPOLLIN;
        onWake.data.fd = wake.Get();
        if (epoll_ctl(epoll.Get(), EPOLL_CTL_ADD, device.Get(), &onDevice) != 0 ||
            epoll_ctl(epoll.Get(), EPOLL_CTL_ADD, wake.Get(), &onWake) != 0) {
            return DeviceError::LastSystemError("epoll_ctl");
        }
        return DeviceError::Success();
    }

    bool WaitWritable(int timeoutMs) {
        if (timeoutMs == 0) {
            return false;
        }
        pollfd writable{device.Get(), POLLOUT, 0};
        const int count = poll(&writable, 1, timeoutMs);
        if (count < 0) {
            return errno == EINTR;
        }
        return count > 0 && (writable.revents & POLLOUT) != 0;
    }

    // The time the bytes need on the wire at ten bits a byte.
    Clock::duration WireTime(int bytes) const {
        const std::uint32_t bitsPerSecond = std::max<std::uint32_t>(rate, 1);
        return milliseconds(static_cast<long long>(bytes) * 10 * 1000 / bitsPerSecond);
    }
};

template class CSharedLineDevice<PosixSerialLine>;

PosixSerialDevice::PosixSerialDevice(SerialDeviceRoots roots)
    : CSharedLineDevice(DeviceError::FromSystem(EBADF)), m_roots(std::move(roots)) {}

PosixSerialDevice::~PosixSerialDevice() {
    // Nothing is left to report to once the device is being destroyed.
    static_cast<void>(Close());
}

DeviceError PosixSerialDevice::Open(std::int32_t nPort) {
    const std::string path = DevicePathForPort(nPort, m_roots);
    return path.empty() ? kErrorFileNotFound : OpenPath(path);
}

std::optional<AdapterLatency> PosixSerialDevice::ReceiveLatency() const {
    return ReadAdapterLatency(OpenedPath(), m_roots);
}

DeviceError PosixSerialDevice::OpenLine(const std::string& path,
                                        std::shared_ptr<PosixSerialLine>* pLine) {
    auto line = std::make_shared<PosixSerialLine>();
    line->device = CFileDescriptor(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!line->device.IsValid()) {
        const int error = errno;
        return DeviceOpenRefusal(error, "open", NodeAccess(path));
    }
    if (const DeviceError error = line->Acquire(); !error.Ok()) {
        return error;
    }
    *pLine = std::move(line);
    return DeviceError::Success();
}

std::unique_ptr<SerialDevice> MakeSystemSerialDevice() {
    return std::make_unique<PosixSerialDevice>();
}
