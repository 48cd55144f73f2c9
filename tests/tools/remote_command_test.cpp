// The orvendel-remote command, run as a process: its argument errors, and its steps against a
// program end played by the test on a pseudo-terminal.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "tests/support/temp_dir.h"
#include "tests/support/test_name.h"
#include "tests/support/worked_listings.h"
#include "tools/fd_remote_line.h"
#include "tools/pseudo_terminal.h"
#include "tools/remote_sector_codec.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Starts the command with these arguments; Finish waits for it and gives its exit code and
// everything it printed (standard output and error together).
class CommandRun {
public:
    // The string goes through the shell, which splits it at spaces and handles special characters,
    // so paths put into it must contain neither. The command runs alongside the test from here on,
    // which lets the test play the other end before calling Finish.
    explicit CommandRun(const std::string& args)
        : m_pipe(::popen((std::string(ORVENDEL_REMOTE_COMMAND) + " " + args + " 2>&1").c_str(),
                         "r")) {}
    ~CommandRun() {
        // A test that ends early never reaches Finish; closing here still waits for the command,
        // so no process is left behind. Finish clears the pointer so that the pipe is not closed
        // twice.
        if (m_pipe != nullptr) {
            ::pclose(m_pipe);
        }
    }

    int Finish() {
        char buffer[4096];
        std::size_t got = 0;
        // Reading up to end of file comes before pclose, so the command cannot be stuck on a full
        // pipe and none of its output is lost. Output is empty until this has run, and Finish may
        // be called only once.
        while ((got = std::fread(buffer, 1, sizeof buffer, m_pipe)) > 0) {
            m_output.append(buffer, got);
        }
        const int status = ::pclose(m_pipe);
        m_pipe = nullptr;
        // A command ended by a signal has no exit code; -1 stands for that and cannot equal a real
        // code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& Output() const { return m_output; }

private:
    FILE* m_pipe;
    std::string m_output;
};

// The message is only a fragment that must appear somewhere in the output. The quotes added when
// printing keep the case with no arguments visible.
struct ArgumentCase {
    const char* args;
    const char* message;
    friend void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << "\"" << c.args << "\""; }
};

class ArgumentErrorTest : public testing::TestWithParam<ArgumentCase> {};

// Status 2 is kept for arguments that cannot be understood; the tests further down expect 1 when
// the arguments were fine but the work failed.
TEST_P(ArgumentErrorTest, ExitsWithStatusTwoAndSaysWhy) {
    CommandRun run(GetParam().args);
    EXPECT_EQ(run.Finish(), 2);
    EXPECT_NE(run.Output().find(GetParam().message), std::string::npos) << run.Output();
    EXPECT_NE(run.Output().find("--help"), std::string::npos) << run.Output();
}

// Several cases sit right at a limit: sector 560 is one past the last, 559, and FIFTEEN-LETTERS is
// one character over the 14 allowed. 96k and 1x begin with valid digits, so a number must be read
// to its end, and nan must not slip through the test for a positive number.
INSTANTIATE_TEST_SUITE_P(
    RemoteCommand, ArgumentErrorTest,
    testing::Values(ArgumentCase{"", "no steps given"},
                    ArgumentCase{"dance", "unknown step 'dance'"},
                    ArgumentCase{"--speed 9600 list", "unknown option '--speed'"},
                    ArgumentCase{"fetch", "fetch needs an image name"},
                    ArgumentCase{"fetch GAME.DSK", "fetch needs an output file"},
                    ArgumentCase{"send in.dsk", "send needs an image name"},
                    ArgumentCase{"fetch FIFTEEN-LETTERS out.dsk", "longer than 14 characters"},
                    ArgumentCase{"--rate 0 list", "--rate wants a whole number"},
                    ArgumentCase{"--rate 96k list", "--rate wants a whole number"},
                    ArgumentCase{"list --rate", "--rate needs a rate"},
                    ArgumentCase{"--timeout -1 list", "--timeout wants a positive number"},
                    ArgumentCase{"--timeout nan list", "--timeout wants a positive number"},
                    ArgumentCase{"--wait-limit 0 wait", "--wait-limit wants a positive number"},
                    ArgumentCase{"--device /dev/null --link x list", "cannot go with --device"},
                    ArgumentCase{"--nak-sector 560 list", "--nak-sector wants a sector number"},
                    ArgumentCase{"--damage-sector -1 list", "--damage-sector wants a sector"},
                    ArgumentCase{"--damage-sector 1x list", "--damage-sector wants a sector"},
                    ArgumentCase{"list --nak-sector", "--nak-sector needs a sector number"}),
    NameFrom<&ArgumentCase::args>());

TEST(RemoteCommand, HelpDescribesEveryStepAndOption) {
    CommandRun run("--help");
    // Asking for help is a success, so the status is 0 and not the 2 of an argument error.
    ASSERT_EQ(run.Finish(), 0);
    for (const char* word :
         {"Usage: orvendel-remote", "wait", "list", "fetch NAME OUT", "send IN NAME", "--device",
          "--link", "--rate", "--timeout", "--nak-sector", "--damage-sector"}) {
        EXPECT_NE(run.Output().find(word), std::string::npos) << word;
    }
}

class CommandTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        m_pty = PseudoTerminal::Open(&error);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use m_pty
        // without checking it.
        ASSERT_TRUE(m_pty) << error;
    }

    // Runs the command on the pseudo-terminal's far end, the test playing the program here.
    std::string OnDevice(const std::string& steps) {
        return "--device " + m_pty->SlavePath() + " --timeout 5 " + steps;
    }

    // The program's side: bytes from the command, each within a few seconds.
    Bytes ProgramReads(FdRemoteLine& line, std::size_t n) {
        Bytes bytes;
        std::uint8_t b = 0;
        // The size is tested first, so no byte beyond n is taken and the next read starts where
        // this one stopped. After five silent seconds the result is simply shorter, and the
        // caller's comparison fails on it.
        while (bytes.size() < n && line.Receive(&b, 5s)) {
            bytes.push_back(b);
        }
        return bytes;
    }

    // The program's side of the start of an 'R' or 'S': the request as the command sends it,
    // then the status byte.
    void ProgramTakesRequest(FdRemoteLine& program, const std::string& request,
                             std::uint8_t status) {
        // The length comes from the string object, so a request may contain the 0x00 that ends a
        // name. A failure here leaves only this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(ProgramReads(program, request.size()), Bytes(request.begin(), request.end()));
        const Bytes answer{status};
        program.Send(answer.data(), answer.size());
    }

    // Members are initialised in the order they are declared, so the directory object has to stand
    // before the path taken from it.
    TempDir m_tempDir{"orvendel-remote-test"};
    fs::path m_dir = m_tempDir.Path();
    std::optional<PseudoTerminal> m_pty;
};

TEST_F(CommandTest, ListPrintsTheScreenWithoutTrailingSpaces) {
    CommandRun run(OnDevice("list"));
    FdRemoteLine program(m_pty->MasterFd());
    // The listing is sent only after the request has been read, just as a program would answer it.
    ASSERT_EQ(ProgramReads(program, 1), Bytes{'D'});
    const Bytes stream = WorkedListings()[0].stream;
    program.Send(stream.data(), stream.size());

    EXPECT_EQ(run.Finish(), 0) << run.Output();
    // Standard error is part of this output as well, so an exact match also shows that the command
    // printed no message besides the listing.
    EXPECT_EQ(run.Output(), "DIRECTORY OF C:\\IMAGES\n" + kDashes +
                                "\n.             ..            GAME.DSK\nUTIL.DSK\n");
}

TEST_F(CommandTest, WaitProbesUntilAListingComesAndReadsEveryLateOne) {
    CommandRun run(OnDevice("wait"));
    FdRemoteLine program(m_pty->MasterFd());
    // The first probe goes unanswered, as if the program were not yet connected.
    ASSERT_EQ(ProgramReads(program, 1), Bytes{'D'});
    // The program has sent nothing so far, so a second probe shows that the command repeats it by
    // itself. The listing that follows is the first answer it gets.
    ASSERT_EQ(ProgramReads(program, 1), Bytes{'D'});
    const Bytes stream = WorkedListings()[1].stream;
    program.Send(stream.data(), stream.size());
    // A second listing, for a probe the program took late, must be read through its page pause.
    const Bytes late = StreamBuilder().Text("X").Byte(0x00).Byte(0x01).Bytes();
    program.Send(late.data(), late.size());
    // The space is the key that continues a paused listing. Holding back the rest until it arrives
    // means the command has to get through the pause before the late listing can end.
    ASSERT_EQ(ProgramReads(program, 1), Bytes{' '});
    const Bytes end{'Y', 0x00, 0x00};
    program.Send(end.data(), end.size());

    EXPECT_EQ(run.Finish(), 0) << run.Output();
    EXPECT_NE(run.Output().find("the program answered"), std::string::npos) << run.Output();
}

// Sectors in the order the program sends them: track by track, each from sector 15 down.
std::vector<int> SectorsInTransferOrder() {
    std::vector<int> sectors;
    for (int track = 0; track < 35; ++track) {
        for (int sector = 15; sector >= 0; --sector) {
            // Gives 15 down to 0, then 31 down to 16, and finally 559 down to 544. The test uses
            // these numbers times 256 as image offsets.
            sectors.push_back(track * 16 + sector);
        }
    }
    return sectors;
}

Bytes RandomImage() {
    Bytes image(143360);
    std::mt19937 random(7);
    for (auto& b : image) {
        // Three possible values give many repeated bytes. The fixed seed and the plain remainder
        // make the image the same with every standard library.
        b = static_cast<std::uint8_t>(random() % 3);
    }
    return image;
}

// The sector number appears twice, in the options for the command and in nakSector for the test's
// side, and the two must agree. No sector is numbered -1, so that value never matches in the loop.
struct FetchCase {
    const char* name;
    const char* options;
    int nakSector;  // -1: every packet is taken at once
    friend void PrintTo(const FetchCase& c, std::ostream* os) { *os << c.name; }
};

// CommandTest is an ordinary fixture without parameters; the second base adds GetParam to it.
class FetchCommandTest : public CommandTest, public testing::WithParamInterface<FetchCase> {};

// The test plays the program sending an image; the command must answer the chosen sector's
// first packet with NAK, take it again, and save the image whole.
TEST_P(FetchCommandTest, SavesTheImageAsANewFile) {
    const fs::path out = m_dir / "out.dsk";
    CommandRun run(
        OnDevice(std::string(GetParam().options) + " fetch FOURTEEN-CHARS " + out.string()));
    FdRemoteLine program(m_pty->MasterFd());

    // A name of fourteen characters goes without its terminator.
    ASSERT_NO_FATAL_FAILURE(ProgramTakesRequest(program, "RFOURTEEN-CHARS", 0x00));
    const Bytes image = RandomImage();
    // The ACK after the status byte is the signal to begin, so it is read before the first packet
    // is sent.
    ASSERT_EQ(ProgramReads(program, 1), Bytes{0x06});
    for (const int sector : SectorsInTransferOrder()) {
        const Bytes packet = remote::EncodeSectorPacket(
            std::span<const std::uint8_t, 256>(image.data() + sector * 256, 256));
        program.Send(packet.data(), packet.size());
        // The repeat goes out only after the NAK has been seen, and then shares the ACK check
        // below with packets that were taken at once.
        if (sector == GetParam().nakSector) {
            ASSERT_EQ(ProgramReads(program, 1), Bytes{0x15}) << "sector " << sector;
            program.Send(packet.data(), packet.size());
        }
        ASSERT_EQ(ProgramReads(program, 1), Bytes{0x06}) << "sector " << sector;
    }
    EXPECT_EQ(ProgramReads(program, 1), Bytes{0x00});  // the transfer status

    ASSERT_EQ(run.Finish(), 0) << run.Output();
    EXPECT_NE(
        run.Output().find(GetParam().nakSector < 0 ? "0 answered with NAK" : "1 answered with NAK"),
        std::string::npos)
        << run.Output();
    // The file is read only after the command has ended, when it can no longer be in the middle of
    // writing.
    std::ifstream saved(out, std::ios::binary);
    const Bytes savedBytes{std::istreambuf_iterator<char>(saved), {}};
    EXPECT_TRUE(savedBytes == image);
}

// The two refusals sit at the ends of the transfer. Sector 15 is the first packet, right after the
// opening ACK, and sector 544, which is 34 * 16 + 0, is the last one before the transfer status.
INSTANTIATE_TEST_SUITE_P(RemoteCommand, FetchCommandTest,
                         testing::Values(FetchCase{"EveryPacketTaken", "", -1},
                                         FetchCase{"FirstPacketRefused", "--nak-sector 15", 15},
                                         FetchCase{"LastPacketRefused", "--nak-sector 544", 544}),
                         NameFrom<&FetchCase::name>());

// The test plays the program taking an image: the chosen sector's first packet must come
// damaged, and only that one; after the NAK it comes again intact.
TEST_F(CommandTest, SendDamagesTheChosenSectorsFirstPacket) {
    const fs::path in = m_dir / "in.dsk";
    const Bytes image = RandomImage();
    // The stream is a temporary that closes at the end of this statement, so the whole image is on
    // disk before the command starts and opens it.
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    CommandRun run(OnDevice("--damage-sector 300 send " + in.string() + " NEW.DSK"));
    FdRemoteLine program(m_pty->MasterFd());
    ASSERT_NO_FATAL_FAILURE(ProgramTakesRequest(program, std::string("SNEW.DSK\0", 9), 0x00));
    ASSERT_EQ(ProgramReads(program, 1), Bytes{0x06});

    const remote::ByteSource next = [&](std::uint8_t* pb) { return program.Receive(pb, 5s); };
    for (const int sector : SectorsInTransferOrder()) {
        remote::DecodedPacket packet = remote::DecodeSectorPacket(next);
        // Sector 300 is sector 12 of track 18, well inside the transfer. Its repeat replaces the
        // bad packet and then passes through the same checks as the others, and since those must
        // be good the first time, damage to a second sector would fail the test.
        if (sector == 300) {
            ASSERT_EQ(packet.status, remote::PacketStatus::kBadCheck);
            const Bytes nak{0x15};
            program.Send(nak.data(), nak.size());
            packet = remote::DecodeSectorPacket(next);
        }
        ASSERT_EQ(packet.status, remote::PacketStatus::kGood) << "sector " << sector;
        ASSERT_TRUE(
            std::equal(packet.sector.begin(), packet.sector.end(), image.begin() + sector * 256))
            << "sector " << sector;
        const Bytes ack{0x06};
        program.Send(ack.data(), ack.size());
    }
    EXPECT_EQ(ProgramReads(program, 1), Bytes{0x00});  // the transfer status

    ASSERT_EQ(run.Finish(), 0) << run.Output();
    EXPECT_NE(run.Output().find("(1 packets refused)"), std::string::npos) << run.Output();
}

TEST_F(CommandTest, FetchNeverOverwritesAnExistingFile) {
    const fs::path out = m_dir / "out.dsk";
    std::ofstream(out) << "keep me";
    // Nobody plays the program here, so the refusal has to come without any answer from the line.
    // The old content must survive as well as the file itself.
    CommandRun run(OnDevice("fetch GAME.DSK " + out.string()));
    EXPECT_EQ(run.Finish(), 1);
    EXPECT_NE(run.Output().find("already exists"), std::string::npos) << run.Output();
    std::ifstream kept(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
}

TEST_F(CommandTest, SendReportsTheStatusByteThatRefusedIt) {
    const fs::path in = m_dir / "in.dsk";
    // The file has the full size of an image, so the command gets past its own check and as far as
    // the program's status byte.
    std::ofstream(in, std::ios::binary) << std::string(143360, '\x01');
    CommandRun run(OnDevice("send " + in.string() + " OLD.DSK"));
    FdRemoteLine program(m_pty->MasterFd());
    // The explicit length of 9 keeps the final 0x00 of the name in the string; built from the
    // literal alone, it would end after eight characters.
    ASSERT_NO_FATAL_FAILURE(ProgramTakesRequest(program, std::string("SOLD.DSK\0", 9), 0x1C));

    EXPECT_EQ(run.Finish(), 1);
    EXPECT_NE(run.Output().find("OLD.DSK: the file already exists on the program's side"),
              std::string::npos)
        << run.Output();
}

TEST_F(CommandTest, SendRefusesAFileThatIsNotAnImage) {
    const fs::path in = m_dir / "short.dsk";
    // One byte short of 143360, and again no program answers, so the size of the file alone has to
    // decide.
    std::ofstream(in, std::ios::binary) << std::string(143359, '\x01');
    CommandRun run(OnDevice("send " + in.string() + " NEW.DSK"));
    EXPECT_EQ(run.Finish(), 1);
    EXPECT_NE(run.Output().find("not a disk image"), std::string::npos) << run.Output();
}

TEST_F(CommandTest, ASilentProgramEndsTheListWithAnError) {
    // Without --device the command does not use the fixture's terminal, so nothing answers its
    // request. The short timeout keeps the wait brief.
    CommandRun run("--timeout 0.2 list");
    EXPECT_EQ(run.Finish(), 1);
    EXPECT_NE(run.Output().find("no listing came"), std::string::npos) << run.Output();
}

TEST_F(CommandTest, LinkNamesThePseudoTerminalAndGoesAwayAfterwards) {
    const fs::path link = m_dir / "com1";
    CommandRun run("--timeout 0.2 --link " + link.string() + " list");
    EXPECT_EQ(run.Finish(), 1);
    // The first line of output is the path of the terminal the command opened; the rfind at
    // position 0 below tests only whether it begins with /dev/pts/.
    const std::string slavePath = run.Output().substr(0, run.Output().find('\n'));
    EXPECT_EQ(slavePath.rfind("/dev/pts/", 0), 0u) << run.Output();
    // symlink_status looks at the link itself. A plain exists would follow it, and a link left
    // behind to a terminal that is gone would wrongly count as removed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(CommandTest, LinkLeavesAFileThatIsNotALinkAlone) {
    const fs::path file = m_dir / "com1";
    std::ofstream(file) << "mine";
    CommandRun run("--link " + file.string() + " list");
    EXPECT_EQ(run.Finish(), 1);
    EXPECT_NE(run.Output().find("not a symbolic link"), std::string::npos) << run.Output();
    // Checked without following links, so the test would also fail if the file had been replaced
    // by a link to a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
}

}  // namespace
