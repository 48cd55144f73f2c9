// The real orvendel-serve on network lines, with real peers on the loopback interface: ser2net
// exporting a pseudo-terminal with the emulator of the remote client on its far end (through
// rfc2217:// and socket://), and callers made with socat or a telnet-speaking emulator on a
// --listen line. Images full of 0xFF cross byte for byte; a mismatched telnet setting is named;
// a second caller and one outside --allow are refused; a hang-up ends the transfer ABORTED and
// the next call is served; a caller that stops sending after its request is answered first; a
// hundred calls leave the program's descriptors and threads as they were.

#include <fcntl.h>
#include <signal.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "base/protocol.h"
#include "platform/posix/directory.h"
#include "tests/serve/far_end.h"
#include "tests/serve/network_peers.h"
#include "tests/support/busy_thread.h"
#include "tests/support/listing_over_memory.h"
#include "tests/support/loopback_tcp.h"
#include "tests/support/random_image.h"
#include "tests/support/serve_process.h"
#include "tests/support/telnet_remote_line.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tools/fd_remote_line.h"
#include "tools/pseudo_terminal.h"
#include "tools/remote_client.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kCallsInARow = 20;  // sanitizers make each call many times slower
#else
constexpr int kCallsInARow = 100;
#endif

int EntriesOf(const std::string& directory) {
    return static_cast<int>(std::distance(fs::directory_iterator(directory), {}));
}

class ServeOnNetwork : public testing::Test {
protected:
    ServeOnNetwork() {
        m_dir.WriteFile("GAME.DSK", m_game);
        m_dir.WriteFile("OTHER.DSK", RandomImage(7));
    }

    std::vector<std::string> Listen(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"--listen", std::to_string(m_tcp), "--dir", m_dir.Path()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // Lists, fetches GAME.DSK and sends an image full of 0xFF, each checked byte for byte.
    void ListFetchAndSend(RemoteLine& line, ServeProcess& serve, const std::string& newName) {
        RemoteClient client(line);
        const ListingResult listing = client.RequestListing();
        EXPECT_EQ(listing.outcome, RemoteOutcome::kCompleted) << listing.error;
        CPosixDirectory directory(m_dir.Path());
        EXPECT_EQ(listing.bytes, ListingOverMemory(&directory));

        FetchRequest fetch;
        fetch.name = {"GAME.DSK"};
        const FetchResult fetched = client.FetchImage(fetch);
        EXPECT_EQ(fetched.outcome, RemoteOutcome::kCompleted) << fetched.error;
        EXPECT_TRUE(fetched.image == m_game) << "the fetched image differs";

        SendRequest send;
        send.name = {newName};
        send.image = FullOfFF(3);
        const SendResult sent = client.SendImage(send);
        EXPECT_EQ(sent.outcome, RemoteOutcome::kCompleted) << sent.error;
        ASSERT_TRUE(serve.WaitForOutput(newName + " received")) << serve.Out();
        EXPECT_TRUE(m_dir.ReadFile(newName) == send.image) << "the received image differs";
    }

    TempDir m_dir;
    const Bytes m_game = FullOfFF(1);
    const std::uint16_t m_tcp = loopback::FreePort();
};

// ser2net in front of a pseudo-terminal whose far end the emulator plays.
struct Ser2netCase {
    const char* name;
    const char* accepter;  // ser2net's words for how it takes connections
    const char* scheme;
};

class ThroughSer2net : public ServeOnNetwork, public testing::WithParamInterface<Ser2netCase> {};

TEST_P(ThroughSer2net, ListsFetchesAndReceivesByteForByte) {
    const std::string ser2net = Required("ser2net", "ser2net");
    ASSERT_FALSE(ser2net.empty());
    std::string error;
    std::optional<PseudoTerminal> terminal = PseudoTerminal::Open(&error);
    ASSERT_TRUE(terminal) << error;
    TempDir config;
    std::ofstream(config.PathOf("ser2net.yaml"))
        << "%YAML 1.1\n---\nconnection: &line\n  accepter: " << GetParam().accepter << ",127.0.0.1,"
        << m_tcp << "\n  connector: serialdev," << terminal->SlavePath()
        << ",9600n81,local\n  options:\n    chardelay: false\n";
    ServeProcess server(
        std::vector<std::string>{ser2net},
        {"-n", "-u", "-c", config.PathOf("ser2net.yaml"), "-P", config.PathOf("ser2net.pid")}, {});
    ASSERT_TRUE(WaitUntil([&] { return Listening(m_tcp); }, 10s)) << server.Err();

    BusyThread busy;
    const std::string url = GetParam().scheme + ("127.0.0.1:" + std::to_string(m_tcp));
    ServeProcess serve({"--port", url, "--speed", "115200", "--dir", m_dir.Path()});
    ASSERT_TRUE(serve.WaitForOutput("Serving")) << serve.Err();
    FdRemoteLine line(terminal->MasterFd());
    ListFetchAndSend(line, serve, "NEW.DSK");

    termios settings{};
    ASSERT_EQ(tcgetattr(terminal->SlaveFd(), &settings), 0);
    if (std::string(GetParam().scheme) == "rfc2217://") {
        EXPECT_EQ(cfgetospeed(&settings), B115200) << "the far port's rate was not set";
        EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), CS8);
    } else {
        EXPECT_EQ(cfgetospeed(&settings), B9600) << "a raw line must leave the far port alone";
    }
    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.WaitExit(), 0);
    EXPECT_EQ(serve.Err(), "");
    server.Signal(SIGTERM);
    server.WaitExit();
}

INSTANTIATE_TEST_SUITE_P(Lines, ThroughSer2net,
                         testing::Values(Ser2netCase{"Rfc2217", "telnet(rfc2217),tcp",
                                                     "rfc2217://"},
                                         Ser2netCase{"Raw", "tcp", "socket://"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServeOnNetwork, SocatCallerOnARawListener) {
    const std::string socat = Required("socat", "socat");
    ASSERT_FALSE(socat.empty());
    ServeProcess serve(Listen());
    ASSERT_TRUE(serve.WaitForOutput("Serving")) << serve.Err();
    const std::string modem = m_dir.PathOf("modem");
    ServeProcess caller(std::vector<std::string>{socat},
                        {"PTY,link=" + modem + ",rawer", "TCP:127.0.0.1:" + std::to_string(m_tcp)},
                        {});
    ASSERT_TRUE(serve.WaitForOutput("Call from 127.0.0.1")) << caller.Err();
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(modem); }, 10s));
    CFileDescriptor pty(open(modem.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(pty.IsValid());
    FdRemoteLine line(pty.Get());
    ListFetchAndSend(line, serve, "NEW.DSK");
    EXPECT_EQ(Count(serve.Out(), "speaks telnet"), 0u);
}

TEST_F(ServeOnNetwork, TelnetCallerOnATelnetListener) {
    BusyThread busy;
    ServeProcess serve(Listen({"--telnet"}));
    ASSERT_TRUE(serve.WaitForOutput("Serving")) << serve.Err();
    CFileDescriptor socket = loopback::Connect(m_tcp);
    FdRemoteLine raw(socket.Get());
    TelnetRemoteLine telnet(raw);
    ListFetchAndSend(telnet, serve, "NEW.DSK");
    EXPECT_EQ(Count(serve.Out(), "is not telnet"), 0u);
}

TEST_F(ServeOnNetwork, MismatchedTelnetSettingIsNamedInTheLog) {
    {
        ServeProcess serve(Listen());
        ASSERT_TRUE(serve.WaitForOutput("Serving")) << serve.Err();
        CFileDescriptor socket = loopback::Connect(m_tcp);
        FdRemoteLine raw(socket.Get());
        TelnetRemoteLine telnet(raw);
        RemoteClient(telnet, 1s).RequestListing();
        EXPECT_TRUE(
            serve.WaitForOutput("127.0.0.1 speaks telnet, but the line is raw: listen "
                                "with --telnet"));
    }
    ServeProcess serve(Listen({"--telnet"}));
    ASSERT_TRUE(serve.WaitForOutput("Serving")) << serve.Err();
    // A modem in raw mode passes a 0xFF of the data on as it is.
    CFileDescriptor socket = loopback::Connect(m_tcp);
    loopback::SendAll(socket.Get(), {0xFF, 0x01, 'D'});
    EXPECT_TRUE(serve.WaitForOutput(
        "127.0.0.1 sends what is not telnet on a telnet line: listen without --telnet"));
}

TEST_F(ServeOnNetwork, SecondCallerIsRefusedWhileTheFirstFetchesUnharmed) {
    ServeProcess serve(Listen());
    ASSERT_TRUE(serve.WaitForOutput("Serving")) << serve.Err();
    CFileDescriptor first = loopback::Connect(m_tcp);
    FetchResult fetched;
    std::thread fetching([&] {
        FdRemoteLine line(first.Get(), 460800);  // paced, so the second call comes mid-way
        RemoteClient client(line);
        FetchRequest fetch;
        fetch.name = {"GAME.DSK"};
        fetched = client.FetchImage(fetch);
    });
    ASSERT_TRUE(serve.WaitForOutput("Sending GAME.DSK"));
    CFileDescriptor second = loopback::Connect(m_tcp, "127.0.0.2");
    EXPECT_TRUE(loopback::ClosedByFarEnd(second.Get()));
    fetching.join();
    EXPECT_EQ(fetched.outcome, RemoteOutcome::kCompleted) << fetched.error;
    EXPECT_TRUE(fetched.image == m_game);
    EXPECT_EQ(Count(serve.Out(), "Refused a call from 127.0.0.2: a call is already live."), 1u)
        << serve.Out();
    EXPECT_TRUE(serve.WaitForOutput("GAME.DSK sent successfully"));
}

TEST_F(ServeOnNetwork, CallerOutsideAllowIsRefusedAndOneInsideServed) {
    ServeProcess serve(Listen({"--allow", "127.0.0.2/32"}));
    ASSERT_TRUE(serve.WaitForOutput("Serving")) << serve.Err();
    CFileDescriptor outsider = loopback::Connect(m_tcp, "127.0.0.3");
    EXPECT_TRUE(loopback::ClosedByFarEnd(outsider.Get()));
    EXPECT_TRUE(serve.WaitForOutput("Refused a call from 127.0.0.3: not in an --allow range."));
    CFileDescriptor insider = loopback::Connect(m_tcp, "127.0.0.2");
    FdRemoteLine line(insider.Get());
    const ListingResult listing = RemoteClient(line).RequestListing();
    EXPECT_EQ(listing.outcome, RemoteOutcome::kCompleted) << listing.error;
}

TEST_F(ServeOnNetwork, HangUpMidTransferEndsItAbortedAndTheNextCallIsServed) {
    BusyThread busy;
    ServeProcess serve(Listen({"--telnet"}));
    ASSERT_TRUE(serve.WaitForOutput("Serving")) << serve.Err();
    {
        CFileDescriptor socket = loopback::Connect(m_tcp);
        FdRemoteLine raw(socket.Get());
        TelnetRemoteLine telnet(raw);
        FetchRequest fetch;
        fetch.name = {"GAME.DSK"};
        fetch.stop = {RemoteStop::Point::kAfterSectors, 40, 0};
        EXPECT_EQ(RemoteClient(telnet).FetchImage(fetch).outcome, RemoteOutcome::kStopped);
    }
    EXPECT_TRUE(serve.WaitForOutput("GAME.DSK send ABORTED")) << serve.Out();
    EXPECT_TRUE(serve.WaitForOutput("127.0.0.1 hung up."));
    CFileDescriptor next = loopback::Connect(m_tcp);
    FdRemoteLine raw(next.Get());
    TelnetRemoteLine telnet(raw);
    FetchRequest fetch;
    fetch.name = {"GAME.DSK"};
    const FetchResult fetched = RemoteClient(telnet).FetchImage(fetch);
    EXPECT_EQ(fetched.outcome, RemoteOutcome::kCompleted) << fetched.error;
    EXPECT_TRUE(fetched.image == m_game);
}

// A caller that stops sending right after its request (`echo D | nc`) still gets everything the
// request asks for; a request that needs more from it ends at that read. Either way the call
// then ends as a hang-up does, and the next caller is served.
struct StoppedSendingCase {
    const char* name;
    Bytes request;
    const char* summary;  // what the server's log says of the job, or nullptr for none
};

class CallerThatStopsSending : public ServeOnNetwork,
                               public testing::WithParamInterface<StoppedSendingCase> {};

INSTANTIATE_TEST_SUITE_P(Requests, CallerThatStopsSending,
                         testing::Values(StoppedSendingCase{"Listing", {'D'}, nullptr},
                                         StoppedSendingCase{
                                             "Fetch",
                                             {'R', 'G', 'A', 'M', 'E', '.', 'D', 'S', 'K', 0},
                                             "GAME.DSK send ABORTED"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(CallerThatStopsSending, IsAnsweredThenTheCallEndsAndTheNextIsServed) {
    BusyThread busy;
    ServeProcess serve(Listen());
    ASSERT_TRUE(serve.WaitForOutput("Serving")) << serve.Err();
    CFileDescriptor socket = loopback::Connect(m_tcp);
    loopback::SendAll(socket.Get(), GetParam().request);
    loopback::StopSending(socket.Get());
    // Everything the server sends, up to its end of the call.
    const Bytes answer = loopback::Receive(socket.Get(), std::size_t{1} << 20);
    EXPECT_TRUE(serve.WaitForOutput("127.0.0.1 hung up.")) << serve.Out();
    if (GetParam().summary == nullptr) {
        CPosixDirectory directory(m_dir.Path());
        EXPECT_EQ(answer, ListingOverMemory(&directory));
    } else {
        EXPECT_EQ(answer, Bytes{protocol::kStatusGoAhead});
        EXPECT_TRUE(serve.WaitForOutput(GetParam().summary)) << serve.Out();
    }
    CFileDescriptor next = loopback::Connect(m_tcp);
    FdRemoteLine line(next.Get());
    const ListingResult listing = RemoteClient(line).RequestListing();
    EXPECT_EQ(listing.outcome, RemoteOutcome::kCompleted) << listing.error << serve.Out();
}

TEST_F(ServeOnNetwork, ManyCallsLeaveDescriptorsAndThreadsAsTheyWere) {
    ServeProcess serve(Listen());
    ASSERT_TRUE(serve.WaitForOutput("Serving")) << serve.Err();
    const std::string proc = "/proc/" + std::to_string(serve.Pid());
    const auto counts = [&] {
        return std::pair<int, int>{EntriesOf(proc + "/fd"), EntriesOf(proc + "/task")};
    };
    const std::pair<int, int> before = counts();
    for (int call = 1; call <= kCallsInARow; ++call) {
        {
            CFileDescriptor socket = loopback::Connect(m_tcp);
            FdRemoteLine line(socket.Get());
            const ListingResult listing = RemoteClient(line).RequestListing();
            ASSERT_EQ(listing.outcome, RemoteOutcome::kCompleted) << "call " << call;
        }
        ASSERT_TRUE(
            WaitUntil([&] { return Count(serve.Out(), "hung up.") == std::size_t(call); }, 10s))
            << serve.Out();
        // The call's socket is let go as soon as the reader next looks at the line, and the
        // worker that the hang-up restarts is back; a second look could fall between the two.
        ASSERT_TRUE(WaitUntil([&] { return counts() == before; }, 5s))
            << "call " << call << ": descriptors and threads did not come back to " << before.first
            << " and " << before.second;
    }
}

// A serial server that accepts and closes at once (ser2net while its port is busy) is dialled
// again after pauses of a quarter, a half, one and two seconds: four connections at most in the
// three seconds from the first, where a redial without rest makes thousands.
TEST_F(ServeOnNetwork, SerialServerThatClosesAtOnceIsDialledWithGrowingPauses) {
    BusyThread busy;
    std::uint16_t tcp = 0;
    CFileDescriptor listener = loopback::Listen(&tcp);
    ServeProcess serve(
        {"--port", "socket://127.0.0.1:" + std::to_string(tcp), "--dir", m_dir.Path()});
    ASSERT_TRUE(loopback::Accept(listener.Get()).IsValid()) << serve.Err();
    const auto end = std::chrono::steady_clock::now() + 3s;
    int connections = 1;
    for (auto left = 3s + 0ms; left > 0ms; left = std::chrono::ceil<std::chrono::milliseconds>(
                                               end - std::chrono::steady_clock::now())) {
        if (!loopback::Accept(listener.Get(), left).IsValid()) {
            break;
        }
        ++connections;
    }
    EXPECT_GE(connections, 2) << serve.Out();
    EXPECT_LE(connections, 4) << serve.Out();
}

// With --wait a serial server that is not up yet is dialled until it answers, and why it could
// not be reached is said once.
TEST_F(ServeOnNetwork, WaitDialsASerialServerUntilItStarts) {
    const std::string line = "socket://127.0.0.1:" + std::to_string(m_tcp);
    ServeProcess serve({"--port", line, "--wait", "--dir", m_dir.Path()});
    ASSERT_TRUE(serve.WaitForOutput("Waiting for " + line)) << serve.Err();
    std::uint16_t tcp = m_tcp;
    CFileDescriptor listener = loopback::Listen(&tcp);
    ASSERT_TRUE(listener.IsValid());
    CFileDescriptor server = loopback::Accept(listener.Get());
    ASSERT_TRUE(server.IsValid()) << serve.Out();
    ASSERT_TRUE(serve.WaitForOutput("Serving")) << serve.Out();
    FdRemoteLine remote(server.Get());
    const ListingResult listing = RemoteClient(remote).RequestListing();
    EXPECT_EQ(listing.outcome, RemoteOutcome::kCompleted) << listing.error;
    EXPECT_EQ(Count(serve.Out(), "nothing listens on that port."), 1u) << serve.Out();
    EXPECT_EQ(serve.Err(), "");
}

TEST_F(ServeOnNetwork, LinesThatCannotOpenAtStartExitOneWithALineNamingThem) {
    std::uint16_t busy = 0;
    CFileDescriptor holder = loopback::Listen(&busy);
    const std::string closed = "127.0.0.1:" + std::to_string(m_tcp);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--port", "socket://" + closed},
         "Can't open socket://" + closed +
             ": The connection was refused: nothing listens on that port."},
        {{"--port", "rfc2217://" + closed},
         "Can't open rfc2217://" + closed +
             ": The connection was refused: nothing listens on that port."},
        {{"--listen", std::to_string(busy)},
         "Can't open listen://127.0.0.1:" + std::to_string(busy) +
             ": Another program already listens on that port."},
    };
    for (const auto& [args, text] : cases) {
        ServeProcess serve(args);
        EXPECT_EQ(serve.WaitExit(), 1) << text;
        EXPECT_EQ(serve.Err(), "orvendel-serve: " + text + "\n");
    }
}

// Whether an address reaches beyond this machine is the loopback test of the address tests; the
// warning itself is not shown here, as tests listen on loopback addresses only.
TEST_F(ServeOnNetwork, ListeningOnLoopbackWarnsOfNothing) {
    ServeProcess serve(Listen());
    ASSERT_TRUE(serve.WaitForOutput("Serving"));
    EXPECT_EQ(Count(serve.Out(), "Anyone who can reach"), 0u);
}

}  // namespace
