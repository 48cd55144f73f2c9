// How the serial port fails: missing and held devices, a failing system operation at each step
// of Open and Close, and the texts the user then sees.

#include <fcntl.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "tests/serial/failing_device.h"
#include "tests/serial/port_fixture.h"
#include "tests/serial/process_counts.h"
#include "tests/support/temp_dir.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kNoSuchPort = "No such COM port on this system.";
constexpr const char* kInUse = "COM port is in use by another application.";

class RecordingOwner : public MessageOwner {
public:
    void ShowMessage(const std::string& text) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

TEST_F(PortOnPty, ASecondOpenOfAHeldDeviceIsInUse) {
    auto holder = MakePort();
    ASSERT_TRUE(holder->Open(1, 9600)) << holder->ErrorText();
    auto second = MakePort();
    EXPECT_FALSE(second->Open(1, 9600));
    EXPECT_FALSE(second->m_bRunning);
    EXPECT_EQ(second->m_strFailedCall, "CreateFile");
    EXPECT_EQ(second->m_dwLastError, 5u);
    RecordingOwner owner;
    second->ReportError(&owner);
    EXPECT_EQ(owner.shown, std::vector<std::string>{kInUse});

    // The device's path names the same device as its number.
    auto byPath = MakePort();
    EXPECT_FALSE(byPath->Open(m_pty.SlavePath(), 9600));
    EXPECT_EQ(byPath->m_dwLastError, 5u);
    ASSERT_TRUE(holder->Close());
    EXPECT_TRUE(byPath->Open(m_pty.SlavePath(), 9600)) << byPath->ErrorText();
}

// The system's own words for a path that is not there; a file that is there but no terminal is
// named as no serial device.
TEST_F(PortOnPty, APathThatIsNoSerialDeviceSaysWhy) {
    TempDir dir;
    dir.WriteFile("plain", {});
    const std::string regularFile = dir.PathOf("plain");
    const struct {
        std::string path;
        std::uint32_t code;
        const char* text;
    } cases[] = {
        {"/dev/orvendel-missing", kErrorFileNotFound, "No such file or directory (open, error 2)."},
        {regularFile, kErrorBadDevice, "Not a serial device."},
        {"/dev/null", kErrorBadDevice, "Not a serial device."},
        {regularFile + "/below-a-file", kErrorFileNotFound, "Not a directory (open, error 20)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        setenv("ORVENDEL_COM3", c.path.c_str(), 1);
        const int descriptorsBefore = CountOpenDescriptors();
        auto port = MakePort();
        EXPECT_FALSE(port->Open(3, 9600));
        EXPECT_EQ(port->m_strFailedCall, "CreateFile");
        EXPECT_EQ(port->m_dwLastError, c.code);
        EXPECT_EQ(port->ErrorText(), c.text);
        EXPECT_FALSE(port->Open(c.path, 9600));
        EXPECT_EQ(port->m_dwLastError, c.code);
        EXPECT_EQ(CountOpenDescriptors(), descriptorsBefore);
    }
    unsetenv("ORVENDEL_COM3");
    std::filesystem::remove(regularFile);
}

TEST_F(PortOnPty, PortsOutsideOneToNineNameNoDevice) {
    // Even a variable for them is not looked at.
    setenv("ORVENDEL_COM0", m_pty.SlavePath().c_str(), 1);
    setenv("ORVENDEL_COM10", m_pty.SlavePath().c_str(), 1);
    for (int port : {0, 10}) {
        auto serial = MakePort();
        EXPECT_FALSE(serial->Open(port, 9600)) << "port " << port;
        EXPECT_EQ(serial->m_strFailedCall, "CreateFile");
        EXPECT_EQ(serial->ErrorText(), kNoSuchPort);
    }
    unsetenv("ORVENDEL_COM0");
    unsetenv("ORVENDEL_COM10");
}

TEST_F(PortOnPty, APortWithoutQueueStorageDoesNotOpen) {
    CSerialPort port;
    EXPECT_FALSE(port.Init(0));
    EXPECT_FALSE(port.Open(1, 9600));
    EXPECT_FALSE(port.m_bRunning);
    EXPECT_EQ(port.ErrorText(), "ERROR 0x00000008 from Init");
}

// Open sets the mask once and the reader once more as it starts.
bool ReaderHasArmedItsWait(const FailingDevice& device) {
    return std::string_view(device.FailingCall()) != "SetCommMask" || device.Calls() >= 2;
}

struct InjectedFailure {
    const char* call;
    int nth;
    DeviceError error;
    const char* text;
};

TEST_F(PortOnPty, AFailingStepOfOpenLeavesThePortClosedWithNothingHeld) {
    const InjectedFailure failures[] = {
        {"CreateFile", 1, DeviceError::FromSystem(EACCES), "ERROR 0x0000000d from CreateFile"},
        {"GetCommState", 1, DeviceError::FromSystem(ENOTTY), "ERROR 0x00000019 from GetCommState"},
        {"SetCommState", 1, kErrorInvalidParameter, "ERROR 0x00000057 from SetCommState"},
        {"SetCommMask", 1, DeviceError::FromSystem(EBADF), "ERROR 0x00000009 from SetCommMask"},
        {"SetupComm", 1, kErrorInvalidParameter, "ERROR 0x00000057 from SetupComm"},
        {"PurgeComm", 1, kErrorGenFailure, "ERROR 0x0000001f from PurgeComm"},
        {"SetCommTimeouts", 1, kErrorInvalidParameter, "ERROR 0x00000057 from SetCommTimeouts"},
        {"EscapeCommFunction", 1, DeviceError::FromSystem(EPERM),
         "ERROR 0x00000001 from EscapeCommFunction"},
        // The text depends on the code alone.
        {"SetCommTimeouts", 1, kErrorAccessDenied, kInUse},
        {"SetupComm", 1, kErrorFileNotFound, kNoSuchPort},
        // Where the device layer names the system call, the system's words and number show.
        {"CreateFile", 1, DeviceError::FromSystem(EACCES, "open"),
         "Permission denied (open, error 13)."},
        {"CreateFile", 1, DeviceError::FromSystem(ENOENT, "open"),
         "No such file or directory (open, error 2)."},
        {"CreateFile", 1, DeviceError::FromSystem(EIO, "open"),
         "Input/output error (open, error 5)."},
        {"CreateFile", 1, DeviceError::FromSystem(EBUSY, "ioctl TIOCEXCL"), kInUse},
        {"CreateFile", 1, kErrorBadDevice, "Not a serial device."},
        {"GetCommState", 1, DeviceError::FromSystem(ENOTTY, "ioctl TCGETS2"),
         "Inappropriate ioctl for device (ioctl TCGETS2, error 25)."},
        {"SetCommState", 1, DeviceError::Named(kErrorInvalidParameter, EINVAL, "ioctl TCSETS2"),
         "Invalid argument (ioctl TCSETS2, error 22)."},
    };
    for (const InjectedFailure& failure : failures) {
        SCOPED_TRACE(failure.text);
        const int descriptorsBefore = CountOpenDescriptors();
        const int threadsBefore = CountThreads();
        auto port =
            MakePort(std::make_unique<FailingDevice>(failure.call, failure.nth, failure.error));
        EXPECT_FALSE(port->Open(1, 9600));
        EXPECT_FALSE(port->m_bRunning);
        EXPECT_EQ(port->m_strFailedCall, failure.call);
        EXPECT_EQ(port->ErrorText(), failure.text);
        EXPECT_EQ(CountOpenDescriptors(), descriptorsBefore);
        EXPECT_EQ(CountThreads(), threadsBefore);
        // Nothing of the failed open holds the device.
        auto next = MakePort();
        EXPECT_TRUE(next->Open(1, 9600)) << next->ErrorText();
    }
}

TEST_F(PortOnPty, AFailingStepOfCloseIsRecordedAndTheObjectStillCleansUp) {
    const InjectedFailure failures[] = {
        // The mask is set by Open, by the reader as it starts, then cleared by Close.
        {"SetCommMask", 3, DeviceError::FromSystem(EBADF), "ERROR 0x00000009 from SetCommMask"},
        {"EscapeCommFunction", 2, kErrorGenFailure, "ERROR 0x0000001f from EscapeCommFunction"},
        {"PurgeComm", 2, kErrorGenFailure, "ERROR 0x0000001f from PurgeComm"},
        {"CloseHandle", 1, DeviceError::FromSystem(EBADF), "ERROR 0x00000009 from CloseHandle"},
    };
    const int descriptorsBefore = CountOpenDescriptors();
    const int threadsBefore = CountThreads();
    for (const InjectedFailure& failure : failures) {
        SCOPED_TRACE(failure.text);
        auto device = std::make_unique<FailingDevice>(failure.call, failure.nth, failure.error);
        FailingDevice& failing = *device;
        auto port = MakePort(std::move(device));
        ASSERT_TRUE(port->Open(1, 9600)) << port->ErrorText();
        ASSERT_TRUE(WaitUntil([&] { return ReaderHasArmedItsWait(failing); }));
        EXPECT_FALSE(port->Close());
        EXPECT_FALSE(port->m_bRunning);
        EXPECT_EQ(port->ErrorText(), failure.text);
    }
    // Destroying each port ended its reader and released its device.
    EXPECT_EQ(CountOpenDescriptors(), descriptorsBefore);
    EXPECT_EQ(CountThreads(), threadsBefore);
}

// A device that stopped answering (an adapter pulled out, the far end of a line gone) fails to
// drop DTR or to purge as the port closes; the port lets go of it all the same, so the port
// opens again once the device is back.
TEST_F(PortOnPty, AFailingStepOfCloseStillLetsTheDeviceGo) {
    for (const char* call : {"EscapeCommFunction", "PurgeComm"}) {
        SCOPED_TRACE(call);
        auto port = MakePort(std::make_unique<FailingDevice>(call, 2, kErrorGenFailure));
        ASSERT_TRUE(port->Open(1, 9600)) << port->ErrorText();
        EXPECT_FALSE(port->Close());
        EXPECT_TRUE(port->Open(1, 9600)) << port->ErrorText();
        EXPECT_TRUE(port->Close()) << port->ErrorText();
    }
}

TEST_F(PortOnPty, CloseDoesNotWaitForAReaderThatCouldNotArmItsWait) {
    const int threadsBefore = CountThreads();
    auto device = std::make_unique<FailingDevice>("SetCommMask", 2, DeviceError::FromSystem(EBADF));
    FailingDevice& failing = *device;
    auto port = MakePort(std::move(device));
    ASSERT_TRUE(port->Open(1, 9600)) << port->ErrorText();
    ASSERT_TRUE(WaitUntil([&] { return failing.Calls() == 2 && CountThreads() == threadsBefore; }));
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(port->Close()) << port->ErrorText();
    EXPECT_LT(Clock::now() - start, 100ms);
}

TEST_F(PortOnPty, AFailedReadStillPostsAndTheBytesComeWithTheNextCharacter) {
    auto port = MakePort(std::make_unique<FailingDevice>("ReadFile", 1, kErrorGenFailure));
    ASSERT_TRUE(port->Open(1, 9600)) << port->ErrorText();
    m_pty.SendToPort("abc");
    ASSERT_TRUE(WaitUntil([&] { return !PostedCounts().empty(); }));
    EXPECT_EQ(PostedCounts().front(), 0u);

    m_pty.SendToPort("d");
    ASSERT_TRUE(WaitForPostedBytes(4));
    EXPECT_EQ(TakeQueued(*port), (std::vector<std::uint8_t>{'a', 'b', 'c', 'd'}));
    EXPECT_TRUE(port->Close());
}

// The text goes to the owner, once; with no owner nothing is shown and nothing breaks.
TEST(SerialPortReport, TheOwnerIsShownTheTextAndANullOwnerNothing) {
    CSerialPort port;
    port.m_dwLastError = 5;
    RecordingOwner owner;
    port.ReportError(&owner);
    EXPECT_EQ(owner.shown, std::vector<std::string>{kInUse});
    port.ReportError(nullptr);
    EXPECT_EQ(owner.shown.size(), 1u);
}

// A device that has gone away answers EIO. On every path it reads as a failing device (31,
// shown in the system's words with the call that failed), never as 5, "in use by another
// application".
TEST_F(PortOnPty, ADeviceThatHasGoneAwayIsAFailingDeviceOnEveryPath) {
    // Opening: a pseudo-terminal that its master has not unlocked yet answers EIO.
    CFileDescriptor locked(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(locked.IsValid());
    ASSERT_EQ(grantpt(locked.Get()), 0);
    char lockedPath[64] = {};
    ASSERT_EQ(ptsname_r(locked.Get(), lockedPath, sizeof lockedPath), 0);
    auto port = MakePort();
    EXPECT_FALSE(port->Open(lockedPath, 9600));
    EXPECT_EQ(port->m_dwLastError, 31u);
    EXPECT_EQ(port->ErrorText(), "Input/output error (open, error 5).");

    // Reading and writing the line settings of a line that has hung up.
    std::unique_ptr<SerialDevice> device = MakeSystemSerialDevice();
    ASSERT_TRUE(device->OpenPath(m_pty.SlavePath()).Ok());
    m_pty.Hangup();
    LineSettings settings;
    EXPECT_EQ(device->GetLineSettings(&settings).Code(), kErrorGenFailure);
    settings.dwBaudRate = 9600;
    EXPECT_EQ(device->SetLineSettings(settings).Code(), kErrorGenFailure);
    EXPECT_TRUE(device->Close().Ok());
}

// The one translation behind every path above: the causes the window names get their codes,
// any other system error keeps its own number.
TEST(DeviceErrorTranslation, SystemErrorsReadAsTheCodesTheWindowShows) {
    const struct {
        int systemError;
        std::uint32_t code;
    } cases[] = {
        {EIO, kErrorGenFailure},
        {ENOENT, kErrorFileNotFound},
        {ENODEV, kErrorFileNotFound},
        {ENXIO, kErrorFileNotFound},
        {ENOTDIR, kErrorFileNotFound},
        {EBUSY, kErrorAccessDenied},
        {EACCES, 13},
        {EBADF, 9},
        {ETIMEDOUT, 110},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.systemError);
        const DeviceError error = DeviceError::FromSystem(c.systemError);
        EXPECT_FALSE(error.Ok());
        EXPECT_EQ(error.Code(), c.code);
    }
    EXPECT_TRUE(DeviceError::Success().Ok());
    EXPECT_EQ(DeviceError::Success().Code(), 0u);
    const DeviceError named = kErrorInvalidParameter;
    EXPECT_FALSE(named.Ok());
    EXPECT_EQ(named.Code(), 87u);
}

}  // namespace
