// The cross-built orvendel-serve.exe under Wine, serving COM1, which Wine maps to a pseudo-
// terminal whose far end the emulator of the remote client plays: the three requests byte for
// byte with a refused and a damaged packet, back to back; Ctrl-C during a fetch; the far end
// closing; network lines, listening for a modem's call and connecting out to a serial server,
// with socat bridging the emulator's pseudo-terminal to TCP. scripts/test provides what it needs:
// ORVENDEL_WINDOWS_SERVE names the .exe, and WINEPREFIX holds a prefix whose COM1 is the link
// ORVENDEL_WINE_COM1, which each test points at its own pseudo-terminal. Wine's port does not show
// DTR, exclusive use or the rates 14400, 56000, 128000 and 256000; those are left to a real Windows
// machine.

#include <fcntl.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "base/resource.h"
#include "base/string_table.h"
#include "tests/serve/far_end.h"
#include "tests/serve/network_peers.h"
#include "tests/support/busy_thread.h"
#include "tests/support/loopback_tcp.h"
#include "tests/support/random_image.h"
#include "tests/support/serve_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tests/support/wine_com_port.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

class WineServe : public testing::Test {
protected:
    void SetUp() override {
        m_program = Environment("ORVENDEL_WINDOWS_SERVE");
        m_comLink = Environment("ORVENDEL_WINE_COM1");
        if (m_program.empty() || m_comLink.empty() || Environment("WINEPREFIX").empty()) {
            GTEST_SKIP() << "no Windows build to run: scripts/test sets ORVENDEL_WINDOWS_SERVE, "
                            "WINEPREFIX and ORVENDEL_WINE_COM1 after building the windows preset";
        }
        m_far.emplace(m_comLink);
    }

    // Starts the program on COM1 serving the test's folder.
    void Start() { StartOn({"--port", "1"}); }

    // Starts the program on the line the options name, serving the test's folder.
    void StartOn(std::vector<std::string> line) {
        line.insert(line.end(), {"--speed", "115200", "--dir", WindowsPath(m_dir.Path())});
        m_serve.emplace(std::vector<std::string>{"wine", m_program}, line,
                        std::vector<std::string>{});
        ASSERT_TRUE(m_serve->WaitForOutput("Serving ", 60s)) << m_serve->Err();
    }

    // socat with the emulator's end: a pseudo-terminal at a link, bridged to the TCP address.
    void Bridge(const std::string& tcpAddress) {
        const std::string socat = Required("socat", "socat");
        ASSERT_FALSE(socat.empty());
        m_bridge.emplace(
            std::vector<std::string>{socat},
            std::vector<std::string>{"PTY,link=" + m_bridgeLink + ",rawer", tcpAddress},
            std::vector<std::string>{});
    }

    // The bridge's pseudo-terminal, opened once socat has made it.
    CFileDescriptor BridgeTerminal() {
        EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(m_bridgeLink); }, 10s));
        return CFileDescriptor(open(m_bridgeLink.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    }

    // Lists, fetches GAME.DSK and sends an image full of 0xFF, each checked byte for byte.
    void ListFetchAndSend(RemoteClient& client, const Bytes& game) {
        const ListingResult listing = client.RequestListing();
        EXPECT_EQ(listing.outcome, RemoteOutcome::kCompleted) << listing.error;
        const std::string screen(listing.bytes.begin(), listing.bytes.end());
        EXPECT_NE(screen.find("GAME.DSK"), std::string::npos) << screen;
        const FetchResult fetched = client.FetchImage(Fetch("GAME.DSK"));
        EXPECT_EQ(fetched.outcome, RemoteOutcome::kCompleted) << fetched.error;
        EXPECT_TRUE(fetched.image == game) << "the fetched image differs";
        SendRequest send;
        send.name = {"NEW.DSK"};
        send.image = FullOfFF(3);
        const SendResult sent = client.SendImage(send);
        EXPECT_EQ(sent.outcome, RemoteOutcome::kCompleted) << sent.error;
        ASSERT_TRUE(m_serve->WaitForOutput("NEW.DSK received")) << m_serve->Out();
        EXPECT_TRUE(m_dir.ReadFile("NEW.DSK") == send.image) << "the received image differs";
    }

    // Runs the program with the arguments to its end; its exit code.
    int RunToExit(const std::vector<std::string>& args) {
        m_serve.emplace(std::vector<std::string>{"wine", m_program}, args,
                        std::vector<std::string>{});
        return m_serve->WaitExit(60s);
    }

    std::string m_program;
    std::string m_comLink;
    TempDir m_dir;
    std::optional<FarEnd> m_far;
    std::optional<ServeProcess> m_serve;
    TempDir m_bridgeDir;
    const std::string m_bridgeLink = m_bridgeDir.PathOf("modem");
    std::optional<ServeProcess> m_bridge;
};

TEST_F(WineServe, AnswersListingFetchAndSendByteForByteAndStopsOnCtrlC) {
    BusyThread busy;
    const Bytes game = RandomImage(11);
    m_dir.WriteFile("GAME.DSK", game);
    m_dir.WriteFile("notes.txt", {1, 2, 3});
    Start();

    const ListingResult listing = m_far->Client().RequestListing();
    EXPECT_EQ(listing.outcome, RemoteOutcome::kCompleted) << listing.error;
    const std::string screen(listing.bytes.begin(), listing.bytes.end());
    EXPECT_NE(screen.find("GAME.DSK"), std::string::npos) << screen;
    EXPECT_NE(screen.find("notes.txt"), std::string::npos) << screen;

    FetchRequest fetch = Fetch("game.dsk");
    fetch.refusals = {{0x05, 0, 0x15}};
    const FetchResult fetched = m_far->Client().FetchImage(fetch);
    EXPECT_EQ(fetched.outcome, RemoteOutcome::kCompleted) << fetched.error;
    EXPECT_EQ(fetched.image, game);

    EXPECT_EQ(m_far->Client().FetchImage(Fetch("NONE.DSK")).status, 0x1A);

    SendRequest send;
    send.name = {"NEW.DSK"};
    send.image = RandomImage(12);
    send.corruptSectors = {0x22F};
    const SendResult sent = m_far->Client().SendImage(send);
    EXPECT_EQ(sent.outcome, RemoteOutcome::kCompleted) << sent.error;
    ASSERT_TRUE(m_serve->WaitForOutput("NEW.DSK received"));
    EXPECT_EQ(m_dir.ReadFile("NEW.DSK"), send.image);

    m_serve->Signal(SIGINT);
    EXPECT_EQ(m_serve->WaitExit(30s), 0) << m_serve->Err();
    const std::vector<std::string> lines = Lines(m_serve->Out());
    const std::vector<std::string> expected = {
        "Serving " + WindowsPath(m_dir.Path()),
        "Sending game.dsk",
        "Track $00, sector $5: bad CRC",
        "game.dsk sent successfully in ",
        "Sending NONE.DSK",
        "ERROR: NONE.DSK can't be opened.",
        "Receiving NEW.DSK",
        "Track $22, sector $F: bad CRC",
        "NEW.DSK received successfully in ",
    };
    ASSERT_EQ(lines.size(), expected.size()) << m_serve->Out();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
    }
}

TEST_F(WineServe, CtrlCDuringAFetchEndsItAbortedAndExitsZero) {
    BusyThread busy;
    m_dir.WriteFile("GAME.DSK", RandomImage(13));
    Start();
    FetchRequest fetch = Fetch("GAME.DSK");
    fetch.stop = {RemoteStop::Point::kAfterSectors, 40, 0};
    ASSERT_EQ(m_far->Client().FetchImage(fetch).outcome, RemoteOutcome::kStopped);

    m_serve->Signal(SIGINT);
    EXPECT_EQ(m_serve->WaitExit(30s), 0) << m_serve->Err();
    EXPECT_NE(m_serve->Out().find("\nGAME.DSK send ABORTED after "), std::string::npos)
        << m_serve->Out();
}

TEST_F(WineServe, TheFarEndClosingEndsTheJobAndTheLineIsWaitedFor) {
    m_dir.WriteFile("GAME.DSK", RandomImage(14));
    Start();
    FetchRequest fetch = Fetch("GAME.DSK");
    fetch.stop = {RemoteStop::Point::kAfterSectors, 10, 0};
    ASSERT_EQ(m_far->Client().FetchImage(fetch).outcome, RemoteOutcome::kStopped);

    m_far.reset();
    ASSERT_TRUE(m_serve->WaitForOutput(LoadString(IDS_SERVE_LINE_GONE), 30s)) << m_serve->Out();
    EXPECT_NE(m_serve->Out().find("\nGAME.DSK send ABORTED after "), std::string::npos)
        << m_serve->Out();
    m_serve->Signal(SIGINT);
    EXPECT_EQ(m_serve->WaitExit(30s), 0) << m_serve->Err();
}

// An FTDI adapter's key in the prefix's registry, as its driver writes it, tied to COM1 by its
// port name; nullopt: no adapter's key at all.
class FtdiAdapterKey {
public:
    static constexpr const char* kKey =
        "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6001+ORVTEST";

    explicit FtdiAdapterKey(std::optional<int> latencyMs) {
        Reg({"delete", kKey, "/f"});  // left by a test that ended early, if any
        if (latencyMs) {
            const std::string parameters = std::string(kKey) + "\\0000\\Device Parameters";
            EXPECT_EQ(
                Reg({"add", parameters, "/v", "PortName", "/t", "REG_SZ", "/d", "COM1", "/f"}), 0);
            EXPECT_EQ(Reg({"add", parameters, "/v", "LatencyTimer", "/t", "REG_DWORD", "/d",
                           std::to_string(*latencyMs), "/f"}),
                      0);
        }
    }
    ~FtdiAdapterKey() { Reg({"delete", kKey, "/f"}); }
    FtdiAdapterKey(const FtdiAdapterKey&) = delete;
    FtdiAdapterKey& operator=(const FtdiAdapterKey&) = delete;

private:
    static int Reg(std::vector<std::string> args) {
        args.insert(args.begin(), "reg");
        ServeProcess reg(std::vector<std::string>{"wine"}, args, std::vector<std::string>{});
        return reg.WaitExit(60s);
    }
};

class WineAdapterNote : public WineServe, public testing::WithParamInterface<std::optional<int>> {};

// A long latency timer is said once, after the line opens, with its cost and the steps to 1 ms;
// 1 ms, or no adapter's key, says nothing.
TEST_P(WineAdapterNote, ALongLatencyTimerIsSaidOnce) {
    const FtdiAdapterKey key(GetParam());
    Start();
    m_serve->Signal(SIGINT);
    EXPECT_EQ(m_serve->WaitExit(30s), 0) << m_serve->Err();
    const std::string out = m_serve->Out();
    const std::size_t note = out.find("FTDIBUS\\VID_0403+PID_6001+ORVTEST holds received bytes");
    if (GetParam().value_or(0) > 2) {
        ASSERT_NE(note, std::string::npos) << out;
        EXPECT_NE(out.find("up to 16 ms", note), std::string::npos) << out;
        EXPECT_NE(out.find("9.0 s longer than its 12.4 s at 115200 bit/s", note), std::string::npos)
            << out;
        EXPECT_NE(out.find("Latency Timer (msec) 1", note), std::string::npos) << out;
        const std::size_t said = out.find("holds received bytes");
        EXPECT_EQ(out.find("holds received bytes", said + 1), std::string::npos) << out;
    } else {
        EXPECT_EQ(note, std::string::npos) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, WineAdapterNote,
                         testing::Values(std::optional<int>(16), std::optional<int>(1),
                                         std::optional<int>()),
                         [](const testing::TestParamInfo<std::optional<int>>& info) {
                             return info.param ? std::to_string(*info.param) + "ms"
                                               : std::string("NoKey");
                         });

// A Windows user reads of COM ports, not of Linux device paths, in an 80-column console.
TEST_F(WineServe, HelpNamesComPortsInEightyColumns) {
    ASSERT_EQ(RunToExit({"--help"}), 0) << m_serve->Err();
    const std::string help = m_serve->Out();
    EXPECT_NE(help.find("COM port"), std::string::npos) << help;
    for (const char* linuxWord : {"/dev", "ORVENDEL_COM", "device path"}) {
        EXPECT_EQ(help.find(linuxWord), std::string::npos) << linuxWord << " in\n" << help;
    }
    for (std::string line : Lines(help)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        EXPECT_LE(line.size(), 80u) << line;
    }
}

TEST_F(WineServe, AMissingComPortGetsTheWindowsFix) {
    EXPECT_EQ(RunToExit({"--port", "COM250"}), 1);
    const std::string err = m_serve->Err();
    EXPECT_NE(err.find("Can't open COM250: "), std::string::npos) << err;
    EXPECT_NE(err.find(LoadString(IDS_FIX_NO_SUCH_COM_PORT)), std::string::npos) << err;
}

// A modem's call: socat dials the listening server from the emulator's pseudo-terminal. A second
// caller is refused while it lasts; its hang-up is logged and the next call is served.
TEST_F(WineServe, ListeningServesACallAndRefusesASecondCallerMeanwhile) {
    BusyThread busy;
    const Bytes game = FullOfFF(1);
    m_dir.WriteFile("GAME.DSK", game);
    const std::uint16_t tcp = loopback::FreePort();
    StartOn({"--listen", std::to_string(tcp)});
    Bridge("TCP:127.0.0.1:" + std::to_string(tcp));
    ASSERT_TRUE(m_serve->WaitForOutput("Call from 127.0.0.1", 30s)) << m_serve->Out();
    CFileDescriptor terminal = BridgeTerminal();
    ASSERT_TRUE(terminal.IsValid());
    FdRemoteLine line(terminal.Get());
    RemoteClient client(line);

    loopback::Socket second = loopback::Connect(tcp, "127.0.0.2");
    EXPECT_TRUE(loopback::ClosedByFarEnd(second.Get()));
    ListFetchAndSend(client, game);
    EXPECT_EQ(Count(m_serve->Out(), "Refused a call from 127.0.0.2: a call is already live."), 1u)
        << m_serve->Out();

    m_bridge->Signal(SIGTERM);
    ASSERT_TRUE(m_serve->WaitForOutput("127.0.0.1 hung up.", 30s)) << m_serve->Out();
    loopback::Socket next = loopback::Connect(tcp);
    FdRemoteLine nextLine(next.Get());
    const ListingResult listing = RemoteClient(nextLine).RequestListing();
    EXPECT_EQ(listing.outcome, RemoteOutcome::kCompleted) << listing.error;
    m_serve->Signal(SIGINT);
    EXPECT_EQ(m_serve->WaitExit(30s), 0) << m_serve->Err();
}

// A serial server: socat exports the emulator's pseudo-terminal on a TCP port, and the server
// connects out to it as socket://.
TEST_F(WineServe, ConnectsOutToASerialServer) {
    BusyThread busy;
    const Bytes game = FullOfFF(2);
    m_dir.WriteFile("GAME.DSK", game);
    const std::uint16_t tcp = loopback::FreePort();
    Bridge("TCP-LISTEN:" + std::to_string(tcp) + ",bind=127.0.0.1,reuseaddr");
    ASSERT_TRUE(WaitUntil([&] { return Listening(tcp); }, 10s)) << m_bridge->Err();
    CFileDescriptor terminal = BridgeTerminal();
    ASSERT_TRUE(terminal.IsValid());
    StartOn({"--port", "socket://127.0.0.1:" + std::to_string(tcp)});
    FdRemoteLine line(terminal.Get());
    RemoteClient client(line);
    ListFetchAndSend(client, game);
    m_serve->Signal(SIGINT);
    EXPECT_EQ(m_serve->WaitExit(30s), 0) << m_serve->Err();
    EXPECT_EQ(m_serve->Err(), "");
}

}  // namespace
