// The note on a slow USB adapter: what it says for each setting, that a port opened on a device
// whose driver keeps a long timer says it, and, on a machine with a real FTDI adapter, that the
// driver's timer reads 1 ms while the port is open.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/posix/serial_device.h"
#include "serial/adapter_note.h"
#include "tests/serial/port_fixture.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct NoteCase {
    std::optional<int> milliseconds;  // nullopt: the adapter has no timer
    std::int32_t rate;
    std::vector<std::string> says;  // empty: no note
};

void PrintTo(const NoteCase& c, std::ostream* os) {
    *os << (c.milliseconds ? std::to_string(*c.milliseconds) + " ms" : "no timer") << " at "
        << c.rate;
}

class NoteTable : public testing::TestWithParam<NoteCase> {};

TEST_P(NoteTable, SaysWhatTheTimerCostsAndHowToSetOneMillisecond) {
    const NoteCase& c = GetParam();
    std::optional<AdapterLatency> latency;
    if (c.milliseconds) {
        latency = AdapterLatency{"FTDI FT232R USB UART (ttyUSB0)", *c.milliseconds};
    }
    const std::string note = SlowAdapterNote(latency, c.rate);
    EXPECT_EQ(note.empty(), c.says.empty()) << note;
    for (const std::string& part : c.says) {
        EXPECT_NE(note.find(part), std::string::npos) << part << " in: " << note;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, NoteTable,
    testing::Values(
        // 560 packets that wait up to 16 ms each; the line alone takes 12.4 s.
        NoteCase{16,
                 115200,
                 {"FTDI FT232R USB UART (ttyUSB0)", "up to 16 ms", "9.0 s longer",
                  "12.4 s at 115200 bit/s", "Fast transfers with USB adapters"}},
        NoteCase{16, 19200, {"9.0 s longer", "74.7 s at 19200 bit/s"}},
        NoteCase{3, 256000, {"up to 3 ms", "1.7 s longer", "5.6 s at 256000 bit/s"}},
        NoteCase{2, 115200, {}}, NoteCase{1, 115200, {}}, NoteCase{std::nullopt, 115200, {}}));

// The port over a device tree whose driver folder for the pseudo-terminal holds the timer.
class NoteOnOpen : public PortOnPty {
protected:
    std::unique_ptr<CSerialPort> PortWithTimer(const std::optional<int>& milliseconds) {
        SerialDeviceRoots roots;
        roots.ttyClassDir = m_sys.Path() + "/class/tty";
        const std::string name = fs::canonical(m_pty.SlavePath()).filename().string();
        fs::create_directories(fs::path(roots.ttyClassDir) / name / "device");
        if (milliseconds) {
            std::ofstream(fs::path(roots.ttyClassDir) / name / "device" / "latency_timer")
                << *milliseconds << "\n";
        }
        return MakePort(std::make_unique<PosixSerialDevice>(roots));
    }

    TempDir m_sys{"orvendel-sys"};
};

TEST_F(NoteOnOpen, APortWhoseAdapterKeepsItsBytesLongSaysSoUntilItOpensWithoutOne) {
    auto slow = PortWithTimer(16);
    ASSERT_TRUE(slow->Open(1, 115200)) << slow->ErrorText();
    EXPECT_NE(slow->AdapterNote().find("up to 16 ms"), std::string::npos) << slow->AdapterNote();
    EXPECT_TRUE(slow->Close());

    for (const std::optional<int> fast : {std::optional<int>(1), std::optional<int>()}) {
        auto port = PortWithTimer(fast);
        ASSERT_TRUE(port->Open(1, 115200)) << port->ErrorText();
        EXPECT_EQ(port->AdapterNote(), "");
        EXPECT_TRUE(port->Close());
    }
}

// The first FTDI adapter the kernel shows, by its terminal's name; empty when there is none.
std::string FirstAdapterWithTimer() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/sys/bus/usb-serial/devices", error)) {
        if (fs::exists(entry.path() / "latency_timer")) {
            return entry.path().filename().string();
        }
    }
    return {};
}

int ReadTimer(const std::string& name) {
    std::ifstream timer("/sys/bus/usb-serial/devices/" + name + "/latency_timer");
    int milliseconds = -1;
    timer >> milliseconds;
    return milliseconds;
}

// A real adapter's driver takes the low-latency request: while the port is open its timer reads
// 1 ms, or the port says what the timer costs.
TEST(RealAdapter, TheDriversTimerReadsOneWhileThePortIsOpenOrThePortSaysWhy) {
    const std::string name = FirstAdapterWithTimer();
    if (name.empty()) {
        GTEST_SKIP() << "no USB serial adapter whose driver keeps a latency timer (ftdi_sio) on "
                        "this machine: /sys/bus/usb-serial/devices has none";
    }
    CSerialPort port;
    ASSERT_TRUE(port.Init(4096));
    if (!port.Open("/dev/" + name, 115200)) {
        GTEST_SKIP() << "/dev/" << name << " does not open here: " << port.ErrorText();
    }
    const int milliseconds = ReadTimer(name);
    EXPECT_TRUE(milliseconds == 1 || !port.AdapterNote().empty())
        << name << " reads " << milliseconds << " ms and the port says nothing";
    EXPECT_TRUE(port.Close());
}

}  // namespace
