// Each system's words about its ports: Linux users read of device paths, dialout and
// ORVENDEL_COM<n>; Windows users of COM ports, with no Linux path or fix among them.

#include <gtest/gtest.h>

#include <string>

#include "base/resource.h"
#include "base/string_table.h"
#include "platform/serial_device_error.h"
#include "serve/port_words.h"

namespace {

constexpr std::uint32_t kLinuxPermissionDenied = 13;  // EACCES
constexpr std::uint32_t kLinuxNotPermitted = 1;       // EPERM
constexpr std::uint32_t kWindowsInvalidData = 13;     // ERROR_INVALID_DATA: no permission matter

// Each system advises on its own errors. Only a device udev is still setting up, or one a
// sandbox refuses, is worth a quiet retry; only the sandbox's refusal then needs a new start.
TEST(PortWords, EachSystemAdvisesOnItsOwnErrorsAndOnlyANewDevicesMaySettle) {
    constexpr PortRefusal kLasting = PortRefusal::kLasting;
    const struct {
        System system;
        std::uint32_t code;
        int fix;
        PortRefusal refusal;
    } cases[] = {
        {System::kLinux, kErrorFileNotFound, IDS_FIX_NO_SUCH_PORT, kLasting},
        {System::kLinux, kErrorAccessDenied, IDS_FIX_PORT_IN_USE, kLasting},
        {System::kLinux, kLinuxPermissionDenied, IDS_FIX_PERMISSION, kLasting},
        {System::kLinux, kErrorDeviceNotSetUp, IDS_FIX_DEVICE_NOT_SET_UP, PortRefusal::kMaySettle},
        {System::kLinux, kLinuxNotPermitted, IDS_FIX_SANDBOX, PortRefusal::kMaySettleOrNeedsStart},
        {System::kLinux, kErrorGenFailure, IDS_FIX_DEVICE_GONE, kLasting},
        {System::kLinux, kErrorBadDevice, IDS_FIX_NOT_SERIAL_DEVICE, kLasting},
        {System::kLinux, kErrorInvalidParameter, 0, kLasting},
        {System::kWindows, kErrorFileNotFound, IDS_FIX_NO_SUCH_COM_PORT, kLasting},
        {System::kWindows, kErrorAccessDenied, IDS_FIX_COM_PORT_IN_USE, kLasting},
        {System::kWindows, kWindowsInvalidData, 0, kLasting},
        {System::kWindows, kLinuxNotPermitted, 0, kLasting},
        {System::kWindows, kErrorGenFailure, IDS_FIX_DEVICE_GONE, kLasting},
        {System::kWindows, kErrorBadDevice, IDS_FIX_NOT_COM_PORT, kLasting},
        {System::kWindows, kErrorInvalidParameter, 0, kLasting},
    };
    for (const auto& c : cases) {
        const char* system = c.system == System::kWindows ? "Windows " : "Linux ";
        EXPECT_EQ(PortFailureFix(c.system, c.code), c.fix) << system << c.code;
        EXPECT_EQ(PortFailureRefusal(c.system, c.code), c.refusal) << system << c.code;
    }
}

// A process already in the device's group is never told to join it.
TEST(PortWords, ANewDeviceOrASandboxNeverAsksToJoinAGroup) {
    for (const std::uint32_t code :
         {static_cast<std::uint32_t>(kErrorDeviceNotSetUp), kLinuxNotPermitted}) {
        const std::string fix = LoadString(PortFailureFix(System::kLinux, code));
        EXPECT_EQ(fix.find("Join"), std::string::npos) << fix;
        EXPECT_EQ(fix.find("usermod"), std::string::npos) << fix;
    }
}

TEST(PortWords, EachSystemsHelpFitsBesideTheOptionColumn) {
    for (const System system : {System::kLinux, System::kWindows}) {
        EXPECT_LE(std::string(PortOptionWordsFor(system).help).size(), kLongestPortHelp);
    }
}

// Every word a Windows user can read about a port: the option's and each fix.
std::string WindowsWords() {
    const PortOptionWords option = PortOptionWordsFor(System::kWindows);
    std::string words = std::string(option.typeName) + "\n" + option.help + "\n";
    for (const std::uint32_t code :
         {kErrorFileNotFound, kErrorAccessDenied, kErrorGenFailure, kErrorBadDevice}) {
        const int fix = PortFailureFix(System::kWindows, code);
        EXPECT_NE(fix, 0) << code;
        words += LoadString(fix) + "\n";
    }
    return words;
}

TEST(PortWords, WindowsNamesComPortsAndNoLinuxPathOrFix) {
    const std::string words = WindowsWords();
    for (const char* linuxWord :
         {"/dev", "ORVENDEL_COM", "dialout", "sudo", "ModemManager", "device path", "DEVICE"}) {
        EXPECT_EQ(words.find(linuxWord), std::string::npos) << linuxWord << " in\n" << words;
    }
    EXPECT_NE(std::string(PortOptionWordsFor(System::kWindows).help).find("COM"),
              std::string::npos);
    EXPECT_NE(LoadString(IDS_FIX_NO_SUCH_COM_PORT).find("--list-ports"), std::string::npos);
}

TEST(PortWords, LinuxNamesDevicePathsAndNoComPorts) {
    const PortOptionWords option = PortOptionWordsFor(System::kLinux);
    EXPECT_NE(std::string(option.help).find("device path"), std::string::npos);
    EXPECT_EQ(std::string(option.help).find("COM"), std::string::npos);
    EXPECT_NE(LoadString(PortFailureFix(System::kLinux, kLinuxPermissionDenied)).find("dialout"),
              std::string::npos);
}

}  // namespace
