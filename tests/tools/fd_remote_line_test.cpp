/*
 * Tests a remote line over a real pseudo-terminal: the line under test works on the master side
 * while the test plays the program on the slave side. The cases cover unchanged bytes, both
 * time-outs, pacing in each direction, and waiting after a hang-up. Time bounds are loose so that
 * a busy machine does not fail them.
 */
#include "tools/fd_remote_line.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>

#include <gtest/gtest.h>

#include <numeric>

#include "tests/support/cpu_time.h"
#include "tools/pseudo_terminal.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// The program's end: the slave side of the pseudo-terminal, opened by its path.
class PtyTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        m_pty = PseudoTerminal::Open(&error);
        ASSERT_TRUE(m_pty) << error;
        // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
        m_program =
            CFileDescriptor(::open(m_pty->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_TRUE(m_program.IsValid());
    }

    // A short write counts as a failure, so a test does not go on to wait for bytes that were not
    // sent.
    void ProgramWrites(const Bytes& bytes) {
        ASSERT_EQ(::write(m_program.Get(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }

    // Reads n bytes at the program's end, giving up after a few seconds.
    Bytes ProgramReads(std::size_t n) {
        // On running out of time it returns what has arrived, so the caller's comparison fails
        // instead of the test hanging. The 100 ms poll lets the loop look at the deadline again.
        Bytes bytes;
        const auto deadline = Clock::now() + 5s;
        while (bytes.size() < n && Clock::now() < deadline) {
            pollfd readable{m_program.Get(), POLLIN, 0};
            if (::poll(&readable, 1, 100) == 1) {
                std::uint8_t buffer[512];
                const ssize_t got = ::read(m_program.Get(), buffer, sizeof buffer);
                if (got > 0) {
                    bytes.insert(bytes.end(), buffer, buffer + got);
                }
            }
        }
        return bytes;
    }

    // The values include 0x03, 0x0D, 0x11 and 0x13, which a terminal outside raw mode would act on
    // or translate.
    static Bytes EveryByteValue() {
        Bytes bytes(256);
        std::iota(bytes.begin(), bytes.end(), 0);
        return bytes;
    }

    std::optional<PseudoTerminal> m_pty;
    CFileDescriptor m_program;
};

TEST_F(PtyTest, CarriesEveryByteValueUnchangedBothWays) {
    FdRemoteLine line(m_pty->MasterFd());
    const Bytes all = EveryByteValue();

    // One thread plays both ends, so these 256 bytes must fit in the terminal's buffer until they
    // are read.
    line.Send(all.data(), all.size());
    EXPECT_EQ(ProgramReads(all.size()), all);

    ProgramWrites(all);
    Bytes received;
    std::uint8_t b = 0;
    while (received.size() < all.size() && line.Receive(&b, 2s)) {
        received.push_back(b);
    }
    EXPECT_EQ(received, all);
    EXPECT_FALSE(line.Failed()) << line.LastError();
}

TEST_F(PtyTest, ReceiveReturnsFalseOnceTheTimeOutHasPassed) {
    FdRemoteLine line(m_pty->MasterFd());
    std::uint8_t b = 0;
    const auto started = Clock::now();
    EXPECT_FALSE(line.Receive(&b, 100ms));
    const auto waited = Clock::now() - started;
    EXPECT_GE(waited, 90ms);
    EXPECT_LT(waited, 3s);
}

TEST_F(PtyTest, ASendTheFarEndNeverTakesFailsAfterTheWriteTimeOut) {
    FdRemoteLine line(m_pty->MasterFd());
    line.SetWriteTimeout(200ms);
    // 1,048,576 bytes are far more than the terminal buffers, and nobody reads them, so the send
    // has to stall.
    const Bytes lots(1 << 20, 0x55);
    const auto started = Clock::now();
    line.Send(lots.data(), lots.size());
    EXPECT_LT(Clock::now() - started, 5s);
    EXPECT_TRUE(line.Failed());
    EXPECT_FALSE(line.LastError().empty());
}

// 9,600 bit/s at ten bits a byte: 200 bytes take about 208 ms on the line. The bounds are wide
// on purpose: this checks that pacing happens, not how precisely.
constexpr int kRate = 9600;
constexpr std::size_t kPacedBytes = 200;
// 200 * 10 * 1,000,000 / 9,600 = 208,333 microseconds; multiplying first keeps the fraction of a
// second that integer division would drop.
constexpr auto kWireTime = std::chrono::microseconds(kPacedBytes * 10 * 1'000'000 / kRate);

TEST_F(PtyTest, PacedSendPassesBytesNoFasterThanTheRate) {
    FdRemoteLine line(m_pty->MasterFd(), kRate);
    const Bytes bytes(kPacedBytes, 0xA5);
    const auto started = Clock::now();
    line.Send(bytes.data(), bytes.size());
    // Taken before the bytes are read back, so that Send alone is timed.
    const auto took = Clock::now() - started;
    EXPECT_EQ(ProgramReads(kPacedBytes), bytes);
    // The bounds come to about 187 ms and 4.2 s.
    EXPECT_GE(took, kWireTime * 9 / 10);
    EXPECT_LT(took, kWireTime * 20);
}

TEST_F(PtyTest, PacedReceiveHandsBytesOnNoFasterThanTheRate) {
    FdRemoteLine line(m_pty->MasterFd(), kRate);
    const Bytes bytes(kPacedBytes, 0x5A);
    // The bytes are already waiting when the clock starts, so the time measured is that of Receive
    // handing them on.
    ProgramWrites(bytes);
    const auto started = Clock::now();
    Bytes received;
    std::uint8_t b = 0;
    while (received.size() < kPacedBytes && line.Receive(&b, 2s)) {
        received.push_back(b);
    }
    const auto took = Clock::now() - started;
    EXPECT_EQ(received, bytes);
    EXPECT_GE(took, kWireTime * 9 / 10);
    EXPECT_LT(took, kWireTime * 20);
}

TEST(FdRemoteLine, WaitsWithoutSpinningWhileNobodyHoldsTheFarEnd) {
    // Opens its own pair because the fixture holds the slave side open, which would prevent the
    // hang-up.
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    CFileDescriptor masterFd(master);
    ::close(slave);  // the master now sees a hang-up
    FdRemoteLine line(masterFd.Get());

    std::uint8_t b = 0;
    const double cpuBefore = CpuSeconds();
    const auto started = Clock::now();
    EXPECT_FALSE(line.Receive(&b, 300ms));
    EXPECT_GE(Clock::now() - started, 250ms);
    // poll returns at once on a hung-up descriptor, so a loop that relied on it alone would be
    // busy for the whole 300 ms. The bound allows half of that.
    EXPECT_LT(CpuSeconds() - cpuBefore, 0.150);
}

}  // namespace
