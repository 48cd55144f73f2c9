#pragma once
// A serial port over a real pseudo-terminal: ORVENDEL_COM1 names the slave, the test plays the
// far end on the master, and the port's notifications are recorded.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/serial_device.h"
#include "serial/serial_port.h"
#include "tests/serial/pty_pair.h"
#include "tests/support/recording_target.h"

class PortOnPty : public testing::Test {
protected:
    static constexpr std::uint32_t kQueueBytes = 32768;

    void SetUp() override;
    void TearDown() override;

    // An initialised port that posts to m_target, over the given device layer.
    std::unique_ptr<CSerialPort> MakePort(std::unique_ptr<SerialDevice> device,
                                          std::uint32_t nQueueBytes = kQueueBytes);
    std::unique_ptr<CSerialPort> MakePort() { return MakePort(MakeSystemSerialDevice()); }

    // The byte counts of the WM_SERIAL_DATA posted so far, in order.
    std::vector<std::uintptr_t> PostedCounts() const;
    // Waits until the posted counts add up to at least `total`; false after 10 s.
    bool WaitForPostedBytes(std::uintptr_t total) const;
    // Takes every byte from the queue, as a consumer does.
    static std::vector<std::uint8_t> TakeQueued(CSerialPort& port);

    PtyPair m_pty;
    RecordingTarget m_target;
};
