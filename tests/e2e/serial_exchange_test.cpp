// Whole exchanges over a real pseudo-terminal: the engine with the real serial port on one end,
// the emulator of the remote client on the other, and the window's part played by WindowRole.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <future>
#include <thread>

#include "engine/transfer_engine.h"
#include "platform/posix/directory.h"
#include "serial/serial_port.h"
#include "tests/e2e/window_role.h"
#include "tests/serial/process_counts.h"
#include "tests/serial/pty_pair.h"
#include "tests/support/busy_thread.h"
#include "tests/support/cpu_time.h"
#include "tests/support/listing_over_memory.h"
#include "tests/support/memory_line.h"
#include "tests/support/random_image.h"
#include "tests/support/temp_dir.h"
#include "tools/fd_remote_line.h"
#include "tools/remote_client.h"

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::int32_t kSpeed = 115200;

FetchRequest Fetch(const std::string& name) {
    FetchRequest request;
    request.name = {name};
    return request;
}

SendRequest Send(const std::string& name, const Bytes& image) {
    SendRequest request;
    request.name = {name};
    request.image = image;
    return request;
}

class SerialExchange : public testing::Test {
protected:
    SerialExchange()
        : m_directory(m_dir.Path()),
          m_engine(&m_port, &m_directory),
          m_line(m_pty.MasterFd()),
          m_remote(m_line) {
        setenv("ORVENDEL_COM1", m_pty.SlavePath().c_str(), 1);
        m_port.Init(32768);
        m_port.m_hWndNotify = &m_window;
        m_port.m_nNotifyMsg = WM_SERIAL_DATA;
        m_engine.m_hWndNotify = &m_window;
        m_window.Attach(&m_port, &m_engine);
    }

    ~SerialExchange() override {
        m_window.StopHandling();
        unsetenv("ORVENDEL_COM1");
    }

    bool Connect() {
        return m_window.Call([this] { return m_port.Open(1, kSpeed); });
    }
    bool Disconnect() {
        return m_window.Call([this] { return m_port.Close(); });
    }
    void Reset() {
        m_window.Call([this] {
            m_engine.Reset();
            return true;
        });
    }
    bool WaitUntilIdle() {
        return WaitUntil([this] { return m_engine.m_pJob.load() == nullptr; });
    }

    void WriteFile(const std::string& name, const Bytes& bytes) const {
        m_dir.WriteFile(name, bytes);
    }
    Bytes ReadFile(const std::string& name) const { return m_dir.ReadFile(name); }

    int CountPosted(std::uint32_t msg) const {
        int count = 0;
        for (const Posted& p : m_window.record.Posts()) {
            count += p.msg == msg ? 1 : 0;
        }
        return count;
    }

    // Declared so that the window outlives the port and the engine goes before the port.
    PtyPair m_pty;
    TempDir m_dir{"orvendel-e2e"};
    CPosixDirectory m_directory;
    WindowRole m_window;
    CSerialPort m_port;
    CTransferEngine m_engine;
    FdRemoteLine m_line;
    RemoteClient m_remote;
};

TEST_F(SerialExchange, TheListingCrossesTheLineByteForByte) {
    for (const char* name : {"GAME.DSK", "b.dsk", "Zork I.dsk", "notes.txt"}) {
        WriteFile(name, {1, 2, 3});
    }
    ASSERT_TRUE(Connect()) << m_port.ErrorText();
    const ListingResult result = m_remote.RequestListing();
    EXPECT_EQ(result.outcome, RemoteOutcome::kCompleted) << result.error;
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(result.bytes, ListingOverMemory(&m_directory));
    EXPECT_TRUE(WaitUntilIdle());
    EXPECT_TRUE(Disconnect());
}

TEST_F(SerialExchange, AFetchedImageArrivesWholeDespiteRefusalsAndStrayBytes) {
    const Bytes image = RandomImage(1);
    WriteFile("GAME.DSK", image);
    ASSERT_TRUE(Connect()) << m_port.ErrorText();

    FetchRequest request = Fetch("GAME.DSK");
    request.strayBytes = {0x41, 0x15};
    request.refusals = {{0, 0, remote::kNak}, {300, 0, remote::kNak}, {300, 1, 'X'}};
    const FetchResult result = m_remote.FetchImage(request);

    EXPECT_EQ(result.outcome, RemoteOutcome::kCompleted) << result.error;
    EXPECT_EQ(result.status, std::optional<std::uint8_t>(0x00));
    EXPECT_EQ(result.badPackets, 0);
    EXPECT_TRUE(result.image == image) << "the fetched image differs from the file";
    ASSERT_TRUE(m_window.record.WaitFor(WM_ENGINE_SEND_DONE, 10s));
    EXPECT_EQ(CountPosted(WM_ENGINE_BAD_CRC), 3);
    EXPECT_EQ(CountPosted(WM_ENGINE_BAD_HEADER), 2);
    EXPECT_EQ(CountPosted(WM_ENGINE_PROGRESS), 560);
    EXPECT_TRUE(WaitUntilIdle());
    EXPECT_TRUE(Disconnect());
}

TEST_F(SerialExchange, ASentImageIsStoredWholeDespiteCorruptPacketsAndStrayBytes) {
    const Bytes image = RandomImage(2);
    ASSERT_TRUE(Connect()) << m_port.ErrorText();

    SendRequest request = Send("NEW.DSK", image);
    request.strayBytes = {0x20};
    request.corruptSectors = {0, 17, 559};
    const SendResult result = m_remote.SendImage(request);

    EXPECT_EQ(result.outcome, RemoteOutcome::kCompleted) << result.error;
    EXPECT_EQ(result.status, std::optional<std::uint8_t>(0x00));
    EXPECT_EQ(result.naksReceived, 3);
    ASSERT_TRUE(m_window.record.WaitFor(WM_ENGINE_RECEIVE_DONE, 10s));
    EXPECT_TRUE(ReadFile("NEW.DSK") == image) << "the stored image differs from the one sent";
    EXPECT_EQ(CountPosted(WM_ENGINE_BAD_CRC), 3);
    EXPECT_EQ(CountPosted(WM_ENGINE_BAD_HEADER), 1);
    EXPECT_TRUE(WaitUntilIdle());
    EXPECT_TRUE(Disconnect());
}

TEST_F(SerialExchange, TwentyTransfersInARowLeaveNoDescriptorOrThreadBehind) {
    const Bytes image = RandomImage(3);
    WriteFile("SOURCE.DSK", image);
    const int descriptorsBefore = CountOpenDescriptors();
    const int threadsBefore = CountThreads();

    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(testing::Message() << "transfer " << i);
        ASSERT_TRUE(Connect()) << m_port.ErrorText();
        if (i % 2 == 0) {
            const FetchResult result = m_remote.FetchImage(Fetch("SOURCE.DSK"));
            ASSERT_EQ(result.outcome, RemoteOutcome::kCompleted) << result.error;
            ASSERT_TRUE(result.image == image);
        } else {
            const std::string name = "COPY" + std::to_string(i) + ".DSK";
            const SendResult result = m_remote.SendImage(Send(name, image));
            ASSERT_EQ(result.outcome, RemoteOutcome::kCompleted) << result.error;
            ASSERT_TRUE(WaitUntilIdle());
            ASSERT_TRUE(ReadFile(name) == image);
        }
        ASSERT_TRUE(WaitUntilIdle());
        ASSERT_TRUE(Disconnect()) << m_port.ErrorText();
    }
    EXPECT_EQ(CountOpenDescriptors(), descriptorsBefore);
    EXPECT_EQ(CountThreads(), threadsBefore);
}

// A Disconnect does not stop a job: it polls the queue until Reset, also across a reconnect.
TEST_F(SerialExchange, ADisconnectDuringAJobIsEndedByResetAndTheLinkWorksAgain) {
    const Bytes image = RandomImage(4);
    WriteFile("GAME.DSK", image);
    for (const bool reconnectBeforeReset : {false, true}) {
        SCOPED_TRACE(reconnectBeforeReset ? "reconnect, then Reset" : "Reset while disconnected");
        m_window.record.Clear();
        ASSERT_TRUE(Connect()) << m_port.ErrorText();
        FetchRequest stopped = Fetch("GAME.DSK");
        stopped.stop = {RemoteStop::Point::kAfterSectors, 100};
        ASSERT_EQ(m_remote.FetchImage(stopped).outcome, RemoteOutcome::kStopped);

        ASSERT_TRUE(Disconnect()) << m_port.ErrorText();
        EXPECT_NE(m_engine.m_pJob.load(), nullptr);
        // The job left waiting sleeps: one that looked at the queue without pause would use
        // most of a core.
        const double cpuBefore = CpuSeconds();
        std::this_thread::sleep_for(500ms);
        EXPECT_LT(CpuSeconds() - cpuBefore, 0.1);
        if (reconnectBeforeReset) {
            ASSERT_TRUE(Connect()) << m_port.ErrorText();
        }
        Reset();
        EXPECT_TRUE(WaitUntilIdle());
        EXPECT_EQ(CountPosted(WM_ENGINE_SEND_DONE), 1);

        if (!reconnectBeforeReset) {
            ASSERT_TRUE(Connect()) << m_port.ErrorText();
        }
        m_remote.Drain(200ms);  // the packet the stopped client left unanswered
        const FetchResult again = m_remote.FetchImage(Fetch("GAME.DSK"));
        EXPECT_EQ(again.outcome, RemoteOutcome::kCompleted) << again.error;
        EXPECT_TRUE(again.image == image);
        EXPECT_TRUE(WaitUntilIdle());
        ASSERT_TRUE(Disconnect());
    }
}

// Stray bytes and a command in one write: the one notice of that read drops the stray bytes
// and answers the command.
TEST_F(SerialExchange, StrayBytesAndACommandInOneWriteAnswerTheCommand) {
    WriteFile("GAME.DSK", {1, 2, 3});
    ASSERT_TRUE(Connect()) << m_port.ErrorText();
    m_remote.SendBytes(Bytes{0x15, 'x', 0x00, 0xFF, 'D'});
    const ListingResult result = m_remote.ReadListing();
    EXPECT_EQ(result.outcome, RemoteOutcome::kCompleted) << result.error;
    EXPECT_EQ(result.bytes, ListingOverMemory(&m_directory));
    EXPECT_TRUE(WaitUntilIdle());
    EXPECT_TRUE(Disconnect());
}

enum class Request { kListing, kRefusedFetch, kRefusedReceive, kWholeFetch, kWholeReceive };

// Request i of a run: listings, refused fetches and refused receives in turn, except that the
// last of every `wholeEvery` requests moves a whole image, fetches and receives alternating.
Request RequestNumber(int i, int wholeEvery) {
    if (i % wholeEvery == wholeEvery - 1) {
        return (i / wholeEvery) % 2 == 0 ? Request::kWholeFetch : Request::kWholeReceive;
    }
    return std::array{Request::kListing, Request::kRefusedFetch, Request::kRefusedReceive}[i % 3];
}

// A remote client that sends each request the moment the previous one has ended, as the real
// one does: every request is answered, whatever it follows. Short requests (listings, refused
// fetches and receives) make up most of them, so the finishing-job case comes up hundreds of
// times; a few whole images in both directions come between them. One core is kept busy.
TEST_F(SerialExchange, AThousandRequestsBackToBackAreEachAnswered) {
    constexpr int kRequests = 1000;
    constexpr int kWholeEvery = 250;
    const Bytes image = RandomImage(5);
    const Bytes received = RandomImage(6);
    WriteFile("GAME.DSK", image);
    ASSERT_TRUE(Connect()) << m_port.ErrorText();
    BusyThread busy;

    Bytes listing = ListingOverMemory(&m_directory);
    std::vector<std::string> receivedNames;
    int wholeFetches = 0;
    for (int i = 0; i < kRequests; ++i) {
        SCOPED_TRACE(testing::Message() << "request " << i);
        const Request request = RequestNumber(i, kWholeEvery);
        if (request == Request::kListing) {
            const ListingResult result = m_remote.RequestListing();
            ASSERT_EQ(result.outcome, RemoteOutcome::kCompleted) << result.error;
            ASSERT_EQ(result.bytes, listing);
        } else if (request == Request::kRefusedFetch || request == Request::kWholeFetch) {
            const bool whole = request == Request::kWholeFetch;
            const FetchResult result = m_remote.FetchImage(Fetch(whole ? "GAME.DSK" : "NONE.DSK"));
            ASSERT_EQ(result.outcome, RemoteOutcome::kCompleted) << result.error;
            ASSERT_EQ(result.status, std::optional<std::uint8_t>(whole ? 0x00 : 0x1A));
            ASSERT_TRUE(!whole || result.image == image) << "the fetched image differs";
            wholeFetches += whole ? 1 : 0;
        } else {
            // Receiving into an existing name is refused; a whole receive goes to a new name.
            const bool whole = request == Request::kWholeReceive;
            const std::string name =
                whole ? "NEW" + std::to_string(receivedNames.size()) + ".DSK" : "GAME.DSK";
            const SendResult result = m_remote.SendImage(Send(name, received));
            ASSERT_EQ(result.outcome, RemoteOutcome::kCompleted) << result.error;
            ASSERT_EQ(result.status, std::optional<std::uint8_t>(whole ? 0x00 : 0x1C));
            if (whole) {
                // The new file is listed from now on: it is named when its receive ends.
                ASSERT_TRUE(WaitUntilIdle());
                receivedNames.push_back(name);
                listing = ListingOverMemory(&m_directory);
            }
        }
    }
    EXPECT_TRUE(WaitUntilIdle());
    EXPECT_EQ(wholeFetches, kRequests / kWholeEvery / 2);
    EXPECT_EQ(static_cast<int>(receivedNames.size()), kRequests / kWholeEvery / 2);
    for (const std::string& name : receivedNames) {
        EXPECT_TRUE(ReadFile(name) == received) << name << " differs from the image sent";
    }
    EXPECT_EQ(CountPosted(WM_ENGINE_BAD_HEADER), 0);
    EXPECT_EQ(CountPosted(WM_ENGINE_JOB_ENDED), kRequests);
    EXPECT_TRUE(m_remote.Drain(50ms).empty()) << "nothing was sent that was not asked for";
    EXPECT_TRUE(Disconnect());
}

}  // namespace
