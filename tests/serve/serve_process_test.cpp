// The real orvendel-serve over a pseudo-terminal, with the emulator of the remote client on the
// far end: the three requests byte for byte and the lines it prints, stopping by signal, its
// refused arguments, a missing device, waiting for one, and a device that goes away and comes
// back at the same path.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>

#include "base/resource.h"
#include "base/string_table.h"
#include "platform/posix/directory.h"
#include "serial/serial_port.h"
#include "tests/serve/far_end.h"
#include "tests/support/busy_thread.h"
#include "tests/support/listing_over_memory.h"
#include "tests/support/random_image.h"
#include "tests/support/serve_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Gives each test a folder of its own, which most of them serve and some also use for the path of
// the line.
class ServeOverPty : public testing::Test {
protected:
    // Builds the line the server prints once its port is open. The server shows the folder with
    // symbolic links resolved, hence canonical; the device is shown as it was named on the command
    // line. The default rate is the one the server uses without --speed.
    std::string Serving(const std::string& device, int rate = 19200) const {
        return "Serving " + fs::canonical(m_dir.Path()).string() + " on " + device + " at " +
               std::to_string(rate) + " bit/s.";
    }

    TempDir m_dir;
};

TEST_F(ServeOverPty, AnswersListingFetchAndSendByteForByteInTheWindowsWords) {
    BusyThread busy;
    const Bytes game = RandomImage(1);
    m_dir.WriteFile("GAME.DSK", game);
    m_dir.WriteFile("notes.txt", {1, 2, 3});
    FarEnd far;
    ServeProcess serve({"--port", far.Path(), "--dir", m_dir.Path(), "--speed", "115200"});
    // A request sent before the line is open could be lost, so the client starts only after this
    // line shows.
    ASSERT_TRUE(serve.WaitForOutput("Serving")) << serve.Err();

    const ListingResult listing = far.Client().RequestListing();
    EXPECT_EQ(listing.outcome, RemoteOutcome::kCompleted) << listing.error;
    CPosixDirectory directory(m_dir.Path());
    // The expected listing is made from the folder as it stands now, so this comparison has to
    // come before NEW.DSK is received into it.
    EXPECT_EQ(listing.bytes, ListingOverMemory(&directory));

    FetchRequest fetch = Fetch("GAME.DSK");
    // Makes the client refuse sector 0x05 once. The log splits such a number at its last hex
    // digit: 0x05 is track $00, sector $5. The image must still arrive whole.
    fetch.refusals = {{0x05, 0, 0x15}};
    const FetchResult fetched = far.Client().FetchImage(fetch);
    EXPECT_EQ(fetched.outcome, RemoteOutcome::kCompleted) << fetched.error;
    EXPECT_EQ(fetched.image, game);

    // A refusal ends only this request: the send that follows uses the same server and line.
    const FetchResult refused = far.Client().FetchImage(Fetch("NONE.DSK"));
    EXPECT_EQ(refused.status, 0x1A);

    SendRequest send;
    send.name = {"NEW.DSK"};
    send.image = RandomImage(2);
    // This sector arrives damaged the first time. 0x22F shows up in the log as track $22, sector
    // $F, and the stored file must still equal the image.
    send.corruptSectors = {0x22F};
    const SendResult sent = far.Client().SendImage(send);
    EXPECT_EQ(sent.outcome, RemoteOutcome::kCompleted) << sent.error;
    // The client can be done before the server has reported the file, so both the file and the
    // stop wait for this line.
    ASSERT_TRUE(serve.WaitForOutput("NEW.DSK received"));
    EXPECT_EQ(m_dir.ReadFile("NEW.DSK"), send.image);

    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.WaitExit(), 0);
    const std::vector<std::string> lines = Lines(serve.Out());
    // Beginnings of the lines, in order. The two success lines end in a time that differs from run
    // to run, so the loop below compares prefixes.
    const std::vector<std::string> expected = {
        Serving(far.Path(), 115200),
        "Sending GAME.DSK",
        "Track $00, sector $5: bad CRC",
        "GAME.DSK sent successfully in ",
        "Sending NONE.DSK",
        "ERROR: NONE.DSK can't be opened.",
        "Receiving NEW.DSK",
        "Track $22, sector $F: bad CRC",
        "NEW.DSK received successfully in ",
    };
    // Equal counts show that no other line was printed, and they keep the index into expected
    // within bounds in the loop.
    ASSERT_EQ(lines.size(), expected.size()) << serve.Out();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
    }
    EXPECT_EQ(serve.Err(), "");
}

// The parameter is the signal number; both signals must end the program in the same way.
class StopSignalTest : public ServeOverPty, public testing::WithParamInterface<int> {};

TEST_P(StopSignalTest, DuringATransferEndsItAbortedReleasesThePortAndExitsZero) {
    BusyThread busy;
    m_dir.WriteFile("GAME.DSK", RandomImage(3));
    FarEnd far;
    ServeProcess serve({"--port", far.Path(), "--dir", m_dir.Path()});
    ASSERT_TRUE(serve.WaitForOutput("Serving")) << serve.Err();
    FetchRequest fetch = Fetch("GAME.DSK");
    // The client leaves off after 40 sectors, before the image is complete, so the signal reaches
    // the server in the middle of a send.
    fetch.stop = {RemoteStop::Point::kAfterSectors, 40, 0};
    ASSERT_EQ(far.Client().FetchImage(fetch).outcome, RemoteOutcome::kStopped);

    const Clock::time_point start = Clock::now();
    serve.Signal(GetParam());
    EXPECT_EQ(serve.WaitExit(), 0) << serve.Err();
    EXPECT_LT(Clock::now() - start, 1s);
    // The newline in front requires the message to start a line of its own.
    EXPECT_NE(serve.Out().find("\nGAME.DSK send ABORTED after "), std::string::npos) << serve.Out();

    // Opening the same device from the test shows that it was released: a port still held is
    // refused as in use, as the test of ports that cannot be opened shows.
    CSerialPort port;
    ASSERT_TRUE(port.Init(1024));
    EXPECT_TRUE(port.Open(far.Path(), 19200)) << port.ErrorText();
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                             // Gives TERM and INT, which are valid as the last part of a test
                             // name.
                             return std::string(sigabbrev_np(info.param));
                         });

struct BadArguments {
    const char* name;
    std::vector<std::string> args;
    const char* named;  // what the reason must name
};

class BadArgumentsTest : public testing::TestWithParam<BadArguments> {};

// One line for the reason, one pointing at --help: the usage itself would bury the reason.
TEST_P(BadArgumentsTest, ExitTwoWithOneLineNamingTheValueAndWhereTheUsageIs) {
    ServeProcess serve(GetParam().args);
    // Status 2 stands for bad arguments; a port that cannot be opened gives 1.
    EXPECT_EQ(serve.WaitExit(), 2);
    const std::vector<std::string> lines = Lines(serve.Err());
    ASSERT_EQ(lines.size(), 2u) << serve.Err();
    EXPECT_EQ(lines[0].rfind("orvendel-serve: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(GetParam().named), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "Run with --help for usage.");
    EXPECT_EQ(serve.Out(), "");
}

// A number is taken whole or not at all, so 19200x is refused although it begins with a supported
// rate. Ports end at 9, which makes 0 and 10 the nearest wrong values. In 2 9601 the first number
// passes as the port and the second is then judged as a rate.
INSTANTIATE_TEST_SUITE_P(
    Table, BadArgumentsTest,
    testing::Values(
        BadArguments{"UnsupportedRate", {"--speed", "12345"}, "'12345' is not a supported rate"},
        BadArguments{"RatesAreNamed", {"--speed", "19201"}, "110, 300, 600, 1200, 2400, 4800"},
        BadArguments{"RateWithTail", {"--speed", "19200x"}, "19200x"},
        BadArguments{"RateMissing", {"--speed"}, "--speed"},
        BadArguments{"PortZero", {"--port", "0"}, "'0'"},
        BadArguments{"PortTen", {"--port", "10"}, "'10'"},
        BadArguments{"PortNameWithoutPath", {"--port", "ttyUSB0"}, "'ttyUSB0'"},
        BadArguments{"MissingFolder", {"--dir", "/nonexistent/orvendel"}, "/nonexistent/orvendel"},
        BadArguments{"UnknownOption", {"--baud", "9600"}, "--baud"},
        BadArguments{"WindowsFormUnsupportedRate", {"2", "9601"}, "'9601' is not a supported rate"},
        BadArguments{"WindowsFormPortZero", {"0"}, "'0' is neither a port number"},
        BadArguments{"WindowsFormNotANumber", {"COM2"}, "'COM2' is neither"}),
    [](const testing::TestParamInfo<BadArguments>& info) { return info.param.name; });

TEST_F(ServeOverPty, APortThatCannotBeOpenedExitsOneSayingWhyAndWhatToDo) {
    const std::string missing = m_dir.PathOf("ttyUSB7");
    const std::string notATerminal = m_dir.PathOf("plain");
    m_dir.WriteFile("plain", {0});
    FarEnd far;
    CSerialPort holder;
    ASSERT_TRUE(holder.Init(1024));
    // Keeps the line open until the test ends, so that the last case finds its port in use.
    ASSERT_TRUE(holder.Open(far.Path(), 19200));
    // None of the cases passes --wait, so a missing device ends the program instead of being
    // waited for. With --port 3 the path comes from ORVENDEL_COM3, and the message names that path
    // rather than the number. Each text is only the beginning of what must be printed.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> environment;
        std::string line;
    } cases[] = {
        {{"--port", missing},
         {},
         "Can't open " + missing +
             ": No such file or directory (open, error 2). Check the device path"},
        {{"--port", notATerminal},
         {},
         "Can't open " + notATerminal + ": Not a serial device. Name a serial device"},
        {{"--port", "3"},
         {"ORVENDEL_COM3=" + missing},
         "Can't open " + missing + ": No such file or directory (open, error 2)."},
        {{"--port", far.Path()},
         {},
         "Can't open " + far.Path() +
             ": COM port is in use by another application. Close the program that holds it"},
    };
    for (const auto& c : cases) {
        ServeProcess serve(c.args, c.environment);
        EXPECT_EQ(serve.WaitExit(), 1);
        EXPECT_EQ(serve.Err().rfind("orvendel-serve: " + c.line, 0), 0u) << serve.Err();
    }
}

TEST_F(ServeOverPty, WaitsForAMissingDeviceAndServesOnceItAppears) {
    const std::string link = m_dir.PathOf("line");
    ServeProcess serve({"--port", link, "--dir", m_dir.Path(), "--wait"});
    ASSERT_TRUE(serve.WaitForOutput("Waiting for " + link + " ...\n")) << serve.Err();

    // Puts a new line at the path the server is waiting for. It has 2 s to notice, and must name
    // the link, not the device behind it.
    FarEnd far(link);
    ASSERT_TRUE(serve.WaitForOutput(Serving(link), 2s)) << serve.Out();
    const ListingResult listing = far.Client().RequestListing();
    EXPECT_EQ(listing.outcome, RemoteOutcome::kCompleted) << listing.error;
}

// A node that udev has not set up yet refuses a process in the device's group, or the node is
// still root's alone: the server retries quietly for its first 3 s, then names that cause, never
// "join the dialout group"; once the node is set up it is served. The server runs as another
// user in the dialout group (only root can start it so; the run as root opens any node).
TEST_F(ServeOverPty, ANodeNotYetSetUpIsRetriedQuietlyAndNeverAdvisesJoiningDialout) {
    constexpr gid_t kDialout = 20;
    const std::string setpriv = FindProgram("setpriv");
    // Changing to another user, and giving the node to another group, takes root.
    if (::geteuid() != 0 || setpriv.empty()) {
        GTEST_SKIP() << "needs root and setpriv (util-linux) to run the server as another user";
    }
    const std::string adviceWords = "udev sets a newly plugged device up";
    // Checks that the words searched for below are still part of the advice. If the text were
    // reworded, the test fails here with the cause in view instead of waiting in vain for them.
    const std::string advice = LoadString(IDS_FIX_DEVICE_NOT_SET_UP);
    ASSERT_NE(advice.find(adviceWords), std::string::npos);
    // The server runs as another user and needs read and search permission on the folder it
    // serves.
    ASSERT_EQ(::chmod(m_dir.Path().c_str(), 0755), 0);
    const struct {
        const char* name;
        gid_t nodeGroup;
    } cases[] = {{"still root's", 0}, {"in the node's group", kDialout}};
    for (const auto& c : cases) {
        FarEnd far;
        ASSERT_EQ(::chown(far.Path().c_str(), 0, c.nodeGroup), 0) << c.name;
        // Mode 0600 leaves access to root alone. In the first case the server is not in the node's
        // group; in the second it is, but the group has no permission bits, so both are refused.
        ASSERT_EQ(::chmod(far.Path().c_str(), 0600), 0) << c.name;
        // The group list replaces root's own, leaving dialout as the only extra group. The final
        // -- ends setpriv's options, so what follows is the server's command.
        std::vector<std::string> command{setpriv, "--reuid=65534", "--regid=65534",
                                         "--groups=" + std::to_string(kDialout), "--"};
        const std::vector<std::string> serve = ServeCommand();
        command.insert(command.end(), serve.begin(), serve.end());
        ServeProcess server(command, {"--port", far.Path(), "--dir", m_dir.Path(), "--wait"}, {});
        ASSERT_TRUE(server.WaitForOutput("Waiting for " + far.Path())) << c.name << server.Err();

        // Quiet for its first 3 s: the advice must not come within 2 of them.
        EXPECT_FALSE(server.WaitForOutput(adviceWords, 2s)) << c.name << server.Out();
        EXPECT_TRUE(server.WaitForOutput(adviceWords, 10s)) << c.name << server.Out();
        // Searched once the advice has come, so the text covers both the quiet time and the
        // advice.
        EXPECT_EQ(server.Out().find("dialout"), std::string::npos) << c.name << server.Out();

        ASSERT_EQ(::chown(far.Path().c_str(), 0, kDialout), 0) << c.name;
        // Group dialout together with mode 0660 lets the server, a member of that group, read and
        // write the node.
        ASSERT_EQ(::chmod(far.Path().c_str(), 0660), 0) << c.name;
        ASSERT_TRUE(server.WaitForOutput("Serving ", 10s)) << c.name << server.Out();
        EXPECT_EQ(far.Client().RequestListing().outcome, RemoteOutcome::kCompleted) << c.name;
    }
}

// Entries of /proc/<pid>/<what>: "fd" for open descriptors, "task" for threads.
int CountOf(pid_t pid, const char* what) {
    int count = 0;
    // Throws if the process is gone, so it is called only while the server runs.
    for ([[maybe_unused]] const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/" + what)) {
        ++count;
    }
    return count;
}

TEST_F(ServeOverPty, ADeviceThatGoesAwayEndsTheJobIsWaitedForAndServedAgain) {
    m_dir.WriteFile("GAME.DSK", RandomImage(4));
    const std::string link = m_dir.PathOf("line");
    // Held by pointer so that the far end can be destroyed and replaced while the server keeps
    // running.
    auto far = std::make_unique<FarEnd>(link);
    // Started without --wait: a device that was served once and then goes away is waited for all
    // the same.
    ServeProcess serve({"--port", link, "--dir", m_dir.Path()});
    ASSERT_TRUE(serve.WaitForOutput(Serving(link))) << serve.Err();
    FetchRequest fetch = Fetch("GAME.DSK");
    fetch.stop = {RemoteStop::Point::kAfterSectors, 10, 0};
    ASSERT_EQ(far->Client().FetchImage(fetch).outcome, RemoteOutcome::kStopped);

    far.reset();
    // With the link gone too, the server finds nothing to open and has to wait.
    fs::remove(link);
    ASSERT_TRUE(serve.WaitForOutput("Waiting for " + link + " ...\n", 5s)) << serve.Out();
    const std::vector<std::string> lines = Lines(serve.Out());
    // At least five: serving, sending, aborted, line gone, waiting. The checks below count from
    // the end, where the last three stand.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[lines.size() - 3].rfind("GAME.DSK send ABORTED after ", 0), 0u);
    EXPECT_EQ(lines[lines.size() - 2], LoadString(IDS_SERVE_LINE_GONE));

    far = std::make_unique<FarEnd>(link);
    // The first serving line is still in the output, so a plain search would succeed at once; only
    // a second one shows that the new device is served.
    ASSERT_TRUE(WaitUntil([&] { return Count(serve.Out(), Serving(link)) == 2; }, 2s))
        << serve.Out();
    EXPECT_EQ(far->Client().RequestListing().outcome, RemoteOutcome::kCompleted);

    // A hundred more times, the new far end in place before the old one goes: nothing leaks.
    const int descriptors = CountOf(serve.Pid(), "fd");
    const int threads = CountOf(serve.Pid(), "task");
    for (int cycle = 0; cycle < 100; ++cycle) {
        auto next = std::make_unique<FarEnd>(link);
        // The assignment destroys the old far end only now, when the path already leads to the new
        // one.
        far = std::move(next);
        // Two serving lines came before the loop, so cycle 0 waits for the third and cycle 99 for
        // the 102nd. Waiting for each one keeps the server from skipping a far end.
        ASSERT_TRUE(WaitUntil([&] { return Count(serve.Out(), Serving(link)) == 3u + cycle; }, 5s))
            << "cycle " << cycle << "\n"
            << serve.Out();
    }
    // A completed request shows that the last device is really in use before descriptors and
    // threads are compared with the first counts.
    EXPECT_EQ(far->Client().RequestListing().outcome, RemoteOutcome::kCompleted);
    EXPECT_EQ(CountOf(serve.Pid(), "fd"), descriptors);
    EXPECT_EQ(CountOf(serve.Pid(), "task"), threads);
}

}  // namespace
