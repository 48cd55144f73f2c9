/*
 * Points ORVENDEL_COM1 at the test's pseudo-terminal and builds ports that post to m_target.
 * MakePort leaves the port unopened, so a test can still change its notify fields before Open. The
 * other helpers read back the posted counts and the queued bytes.
 */
#include "tests/serial/port_fixture.h"

#include <numeric>

#include "tests/serial/process_counts.h"

void PortOnPty::SetUp() {
    setenv("ORVENDEL_COM1", m_pty.SlavePath().c_str(), 1);
}

void PortOnPty::TearDown() {
    unsetenv("ORVENDEL_COM1");
}

std::unique_ptr<CSerialPort> PortOnPty::MakePort(std::unique_ptr<SerialDevice> device,
                                                 std::uint32_t nQueueBytes) {
    auto port = std::make_unique<CSerialPort>(std::move(device));
    // ASSERT_TRUE would not compile in a function that returns a value, so a failed Init is
    // reported and the port still returned.
    EXPECT_TRUE(port->Init(nQueueBytes));
    port->m_hWndNotify = &m_target;
    port->m_nNotifyMsg = WM_SERIAL_DATA;
    return port;
}

std::vector<std::uintptr_t> PortOnPty::PostedCounts() const {
    std::vector<std::uintptr_t> counts;
    for (const Posted& posted : m_target.Posts()) {
        EXPECT_EQ(posted.msg, WM_SERIAL_DATA);
        counts.push_back(posted.lParam);
    }
    return counts;
}

// Adds up every post the target holds, as bytes may come split: posts of 5 and 10 meet a total of
// 15. Bytes posted earlier count too, unless the target was cleared.
bool PortOnPty::WaitForPostedBytes(std::uintptr_t total) const {
    return WaitUntil([&] {
        const auto counts = PostedCounts();
        return std::accumulate(counts.begin(), counts.end(), std::uintptr_t{0}) >= total;
    });
}

std::vector<std::uint8_t> PortOnPty::TakeQueued(CSerialPort& port) {
    std::vector<std::uint8_t> taken;
    std::uint8_t b = 0;
    while (port.ReadByte(&b)) {
        taken.push_back(b);
    }
    return taken;
}
