#include "platform/serial_device_names.h"
#include "platform/adapter_latency.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace {

// A fake /dev and /sys/class/tty: device nodes are plain files, since only their names count.
class FakeDeviceTree : public testing::Test {
protected:
    void SetUp() override {
        m_roots.devDir = (m_root / "dev").string();
        m_roots.ttyClassDir = (m_root / "sys/class/tty").string();
        fs::create_directories(m_roots.devDir);
        fs::create_directories(m_roots.ttyClassDir);
    }
    void TearDown() override { unsetenv("ORVENDEL_COM2"); }

    void AddNode(const std::string& name) { std::ofstream(fs::path(m_roots.devDir) / name); }

    // An on-board UART slot: with or without a bound driver, with the UART type the kernel found.
    void AddUart(const std::string& name, bool withDriver, int type) {
        AddNode(name);
        const fs::path tty = fs::path(m_roots.ttyClassDir) / name;
        fs::create_directories(tty / "device");
        if (withDriver) {
            fs::create_directories(tty / "device" / "driver");
        }
        std::ofstream(tty / "type") << type << "\n";
    }

    std::string Dev(const std::string& name) const { return m_roots.devDir + "/" + name; }

    // A USB adapter's terminal: its usb-serial device folder, and the USB device's names.
    void AddUsbTerminal(const std::string& name, const fs::path& deviceDir,
                        const fs::path& namesDir, const std::string& manufacturer,
                        const std::string& product) {
        AddNode(name);
        fs::create_directories(deviceDir);
        if (!manufacturer.empty()) {
            std::ofstream(namesDir / "manufacturer") << manufacturer << "\n";
        }
        std::ofstream(namesDir / "product") << product << "\n";
        fs::create_directories(fs::path(m_roots.ttyClassDir) / name);
        fs::create_directory_symlink(deviceDir, fs::path(m_roots.ttyClassDir) / name / "device");
    }

    TempDir m_tempDir{"orvendel-names"};
    fs::path m_root = m_tempDir.Path();
    SerialDeviceRoots m_roots;
    const fs::path m_usb = m_root / "sys/devices/usb1";
};

TEST_F(FakeDeviceTree, UartsWithHardwareComeFirstThenUsbAdaptersEachInNumericOrder) {
    AddUart("ttyS0", true, 0);   // a slot no chip answered
    AddUart("ttyS1", true, 4);   // a 16550A
    AddUart("ttyS3", false, 4);  // no driver bound
    AddUart("ttyS10", true, 4);
    AddNode("ttyS2");  // nothing in sysfs at all
    AddNode("ttyUSB10");
    AddNode("ttyUSB2");
    AddNode("ttyACM0");
    for (const char* other : {"tty0", "ttyUSB", "ttyUSBx", "ttyACM0a", "console", "ttyprintk"}) {
        AddNode(other);
    }

    const std::vector<std::string> expected = {Dev("ttyS1"), Dev("ttyS10"), Dev("ttyUSB2"),
                                               Dev("ttyUSB10"), Dev("ttyACM0")};
    EXPECT_EQ(PresentSerialPorts(m_roots), expected);
    for (int port = 1; port <= 5; ++port) {
        EXPECT_EQ(DevicePathForPort(port, m_roots), expected[port - 1]) << "port " << port;
    }
    EXPECT_EQ(DevicePathForPort(6, m_roots), "");
}

TEST_F(FakeDeviceTree, OnlyPortsOneToNineNameADevice) {
    for (int i = 0; i < 12; ++i) {
        AddNode("ttyUSB" + std::to_string(i));
    }
    EXPECT_EQ(DevicePathForPort(9, m_roots), Dev("ttyUSB8"));
    for (int port : {0, 10, 11, -1}) {
        EXPECT_EQ(DevicePathForPort(port, m_roots), "") << "port " << port;
    }
}

TEST_F(FakeDeviceTree, TheEnvironmentNamesAPortDirectly) {
    AddNode("ttyUSB0");
    AddNode("ttyUSB1");
    setenv("ORVENDEL_COM2", "/dev/serial/by-id/usb-adapter", 1);
    EXPECT_EQ(DevicePathForPort(2, m_roots), "/dev/serial/by-id/usb-adapter");
    EXPECT_EQ(DevicePathForPort(1, m_roots), Dev("ttyUSB0"));
    setenv("ORVENDEL_COM2", "", 1);
    EXPECT_EQ(DevicePathForPort(2, m_roots), Dev("ttyUSB1"));
}

TEST_F(FakeDeviceTree, MissingFoldersGiveNoPorts) {
    m_roots.devDir = (m_root / "no-dev").string();
    EXPECT_TRUE(PresentSerialPorts(m_roots).empty());
    EXPECT_EQ(DevicePathForPort(1, m_roots), "");
}

// What the kernel shows of USB adapters: the terminal's device links into the USB device tree,
// where the device (two levels up for ttyUSB, one for ttyACM) names its maker and product.
TEST_F(FakeDeviceTree, AnAdapterIsNamedAsTheUsbDeviceBehindItNamesItself) {
    AddUsbTerminal("ttyUSB0", m_usb / "1-1/1-1:1.0/ttyUSB0", m_usb / "1-1", "FTDI",
                   "FT232R USB UART");
    AddUsbTerminal("ttyUSB1", m_usb / "1-2/1-2:1.0/ttyUSB1", m_usb / "1-2", "Prolific",
                   "Prolific USB-Serial Controller");
    AddUsbTerminal("ttyACM0", m_usb / "1-3/1-3:1.0", m_usb / "1-3", "", "Uno");
    AddUart("ttyS1", true, 4);
    fs::create_directories(m_root / "dev/serial/by-id");
    fs::create_symlink(Dev("ttyUSB0"), m_root / "dev/serial/by-id/usb-FTDI-if00-port0");

    const struct {
        std::string path;
        std::string name;
    } cases[] = {
        {Dev("ttyUSB0"), "FTDI FT232R USB UART"},
        {Dev("ttyUSB1"), "Prolific USB-Serial Controller"},  // the maker is named once
        {Dev("ttyACM0"), "Uno"},
        {(m_root / "dev/serial/by-id/usb-FTDI-if00-port0").string(), "FTDI FT232R USB UART"},
        {Dev("ttyS1"), ""},
        {Dev("ttyUSB7"), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SerialAdapterName(c.path, m_roots), c.name) << c.path;
    }
}

// The driver's latency timer is read where the kernel shows it, beside the adapter's terminal;
// an adapter whose driver keeps none, or a file that holds no number, has none.
TEST_F(FakeDeviceTree, TheLatencyTimerIsReadFromTheAdaptersDriver) {
    const auto addTimer = [&](const std::string& name, const std::string& text) {
        const fs::path dir = m_usb / ("1-1/1-1:1.0/" + name);
        AddUsbTerminal(name, dir, m_usb / "1-1", "FTDI", "FT232R USB UART");
        if (!text.empty()) {
            std::ofstream(dir / "latency_timer") << text;
        }
    };
    addTimer("ttyUSB0", "16\n");
    addTimer("ttyUSB1", "1\n");
    addTimer("ttyUSB2", "");  // pl2303 and cp210x keep no timer
    addTimer("ttyUSB3", "fast\n");
    AddUart("ttyS0", true, 4);
    fs::create_directories(m_root / "dev/serial/by-id");
    fs::create_symlink(Dev("ttyUSB0"), m_root / "dev/serial/by-id/usb-FTDI-if00-port0");

    const struct {
        std::string path;
        std::optional<int> milliseconds;
    } cases[] = {
        {Dev("ttyUSB0"), 16},
        {Dev("ttyUSB1"), 1},
        {Dev("ttyUSB2"), std::nullopt},
        {Dev("ttyUSB3"), std::nullopt},
        {Dev("ttyS0"), std::nullopt},
        {Dev("ttyUSB9"), std::nullopt},
        {(m_root / "dev/serial/by-id/usb-FTDI-if00-port0").string(), 16},
    };
    for (const auto& c : cases) {
        const std::optional<AdapterLatency> latency = ReadAdapterLatency(c.path, m_roots);
        ASSERT_EQ(latency.has_value(), c.milliseconds.has_value()) << c.path;
        if (latency) {
            EXPECT_EQ(latency->nMilliseconds, *c.milliseconds) << c.path;
            EXPECT_EQ(latency->adapter.rfind("FTDI FT232R USB UART (ttyUSB", 0), 0u) << c.path;
        }
    }
}

}  // namespace
