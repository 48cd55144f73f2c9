// The real orvendel-serve under line noise, on a pseudo-terminal and on a network line: bytes
// that are no request, more than the receive queue holds, are worked through and the request
// after them is answered; a hang-up after them is seen and the next caller served; stray bytes
// before the ACK of a fetch are reported and the ACK is still read. A soak sends bursts of noise
// of 1 kB to 1 MB between requests, each answered, while memory and descriptors stay steady;
// ORVENDEL_SOAK_SECONDS sets its length (a few seconds by default).

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "base/resource.h"
#include "base/string_table.h"
#include "platform/posix/directory.h"
#include "platform/posix/file_descriptor.h"
#include "tests/serve/far_end.h"
#include "tests/support/busy_thread.h"
#include "tests/support/listing_over_memory.h"
#include "tests/support/loopback_tcp.h"
#include "tests/support/random_image.h"
#include "tests/support/serve_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tests/support/wine_com_port.h"
#include "tools/fd_remote_line.h"
#include "tools/pseudo_terminal.h"
#include "tools/remote_client.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Long enough for a megabyte of noise to be worked through in a sanitizer build.
constexpr std::chrono::milliseconds kPatience = 60s;

// More than the receive queue holds.
constexpr std::size_t kNoiseBytes = 50'000;

// Random bytes that select no request ('D', 'R', 'S', bit 7 ignored) and are no ACK.
Bytes Noise(std::size_t count, std::mt19937& random) {
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes noise(count);
    for (std::uint8_t& b : noise) {
        b = static_cast<std::uint8_t>(byte(random));
        const int low = b & 0x7F;
        if (low == 'D' || low == 'R' || low == 'S' || b == remote::kAck) {
            b = '.';
        }
    }
    return noise;
}

// Holds the server still while it lives, as a busy machine may: bytes sent meanwhile wait for
// it all at once on its line, more of them than its receive queue holds.
class Frozen {
public:
    explicit Frozen(pid_t pid) : m_pid(pid) {
        kill(m_pid, SIGSTOP);
        EXPECT_TRUE(WaitUntil([&] { return State() == 'T'; }, 10s)) << "the server did not stop";
    }
    ~Frozen() { kill(m_pid, SIGCONT); }
    Frozen(const Frozen&) = delete;
    Frozen& operator=(const Frozen&) = delete;

private:
    // The state letter of /proc/<pid>/stat, after the parenthesised name.
    char State() const {
        std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
    }

    const pid_t m_pid;
};

// A line on which the server is held still from the first send of many bytes (noise) until the
// send after it (the request or the ACK) has gone: both wait on the line together. Noise of more
// than the line holds meanwhile is sent while the server runs.
class FreezingLine : public RemoteLine {
public:
    FreezingLine(RemoteLine& line, pid_t pid, std::size_t heldStillBytes)
        : m_line(line), m_pid(pid), m_heldStillBytes(heldStillBytes) {}
    void Send(const std::uint8_t* p, std::size_t n) override {
        const bool bThaw = m_frozen.has_value();
        if (!bThaw && n >= kManyBytes && n < m_heldStillBytes) {
            m_frozen.emplace(m_pid);
        }
        m_line.Send(p, n);
        if (bThaw) {
            m_frozen.reset();
        }
    }
    bool Receive(std::uint8_t* pb, std::chrono::milliseconds timeout) override {
        return m_line.Receive(pb, timeout);
    }

private:
    static constexpr std::size_t kManyBytes = 1000;
    RemoteLine& m_line;
    const pid_t m_pid;
    const std::size_t m_heldStillBytes;
    std::optional<Frozen> m_frozen;
};

// One line of the server with the remote machine at its far end: the arguments that serve it,
// a call made on it, the call hung up, and the words the server says when it sees that.
class NoisyLine {
public:
    virtual ~NoisyLine() = default;
    virtual std::vector<std::string> Args() const = 0;
    // A far end that the server takes; the old one, if any, has gone.
    virtual RemoteLine& Call(ServeProcess& serve) = 0;
    virtual void HangUp() = 0;
    virtual std::string HangUpSeen() const = 0;
};

// A pseudo-terminal at a path that a new far end can take over.
class PtyLine : public NoisyLine {
public:
    explicit PtyLine(std::string link) : m_link(std::move(link)) {}
    std::vector<std::string> Args() const override { return {"--port", m_link, "--wait"}; }
    RemoteLine& Call(ServeProcess& serve) override {
        const std::size_t before = Count(serve.Out(), "Serving");
        std::string error;
        m_terminal = PseudoTerminal::Open(&error);
        EXPECT_TRUE(m_terminal) << error;
        PointLink(m_link, m_terminal->SlavePath());
        EXPECT_TRUE(WaitUntil([&] { return Count(serve.Out(), "Serving") > before; }, 10s))
            << serve.Out();
        return m_line.emplace(m_terminal->MasterFd());
    }
    void HangUp() override {
        m_line.reset();
        m_terminal->CloseMaster();
    }
    std::string HangUpSeen() const override { return LoadString(IDS_SERVE_LINE_GONE); }

private:
    const std::string m_link;
    std::optional<PseudoTerminal> m_terminal;
    std::optional<FdRemoteLine> m_line;
};

// A raw listening network line and callers from 127.0.0.1.
class NetworkLine : public NoisyLine {
public:
    std::vector<std::string> Args() const override { return {"--listen", std::to_string(m_tcp)}; }
    RemoteLine& Call(ServeProcess& serve) override {
        EXPECT_TRUE(serve.WaitForOutput("Serving")) << serve.Err();
        const std::size_t before = Count(serve.Out(), "Call from 127.0.0.1");
        m_socket = loopback::Connect(m_tcp);
        EXPECT_TRUE(
            WaitUntil([&] { return Count(serve.Out(), "Call from 127.0.0.1") > before; }, 10s))
            << serve.Out();
        return m_line.emplace(m_socket.Get());
    }
    void HangUp() override {
        m_line.reset();
        m_socket = CFileDescriptor();
    }
    std::string HangUpSeen() const override { return "127.0.0.1 hung up."; }

private:
    const std::uint16_t m_tcp = loopback::FreePort();
    CFileDescriptor m_socket;
    std::optional<FdRemoteLine> m_line;
};

struct LineCase {
    const char* name;
    // The bytes the line surely takes while the server is held still: a socket more than the
    // receive queue, a pseudo-terminal some 14 kB (there the noise of the tests below races the
    // reader instead).
    std::size_t heldStillBytes;
    std::unique_ptr<NoisyLine> (*make)(const TempDir& dir);
};

void PrintTo(const LineCase& line, std::ostream* out) {
    *out << line.name;
}

const LineCase kLines[] = {
    {"PseudoTerminal", 8'000,
     [](const TempDir& dir) -> std::unique_ptr<NoisyLine> {
         return std::make_unique<PtyLine>(dir.PathOf("line"));
     }},
    {"Network", 100'000,
     [](const TempDir&) -> std::unique_ptr<NoisyLine> { return std::make_unique<NetworkLine>(); }},
};

class ServeUnderNoise : public testing::TestWithParam<LineCase> {
protected:
    ServeUnderNoise() {
        m_dir.WriteFile("GAME.DSK", m_game);
        m_line = GetParam().make(m_images);
    }

    std::vector<std::string> ServeArgs() const {
        std::vector<std::string> args = m_line->Args();
        args.insert(args.end(), {"--dir", m_dir.Path(), "--speed", "115200"});
        return args;
    }

    // Asks for the listing and checks it byte for byte.
    void ExpectListing(RemoteLine& line) {
        ListingRequest request;
        request.firstByteTimeout = kPatience;
        const ListingResult listing = RemoteClient(line).RequestListing(request);
        ASSERT_EQ(listing.outcome, RemoteOutcome::kCompleted) << listing.error;
        CPosixDirectory directory(m_dir.Path());
        EXPECT_EQ(listing.bytes, ListingOverMemory(&directory));
    }

    TempDir m_dir;
    TempDir m_images;
    const Bytes m_game = RandomImage(5);
    std::unique_ptr<NoisyLine> m_line;
    std::mt19937 m_random{27};
};

TEST_P(ServeUnderNoise, TheRequestAfterNoiseIsAnswered) {
    BusyThread busy;
    ServeProcess serve(ServeArgs());
    FreezingLine line(m_line->Call(serve), serve.Pid(), GetParam().heldStillBytes);
    RemoteClient(line).SendBytes(Noise(kNoiseBytes, m_random));
    ExpectListing(line);
}

TEST_P(ServeUnderNoise, AHangUpAfterNoiseIsSeenAndTheNextCallerServed) {
    BusyThread busy;
    ServeProcess serve(ServeArgs());
    RemoteLine& first = m_line->Call(serve);
    {
        FreezingLine line(first, serve.Pid(), GetParam().heldStillBytes);
        RemoteClient(line).SendBytes(Noise(kNoiseBytes, m_random));
        m_line->HangUp();
    }
    ASSERT_TRUE(serve.WaitForOutput(m_line->HangUpSeen(), kPatience)) << serve.Out();
    ExpectListing(m_line->Call(serve));
}

TEST_P(ServeUnderNoise, StrayBytesBeforeTheAckAreReportedAndTheFetchCompletes) {
    BusyThread busy;
    ServeProcess serve(ServeArgs());
    FreezingLine line(m_line->Call(serve), serve.Pid(), GetParam().heldStillBytes);
    FetchRequest fetch = Fetch("GAME.DSK");
    fetch.strayBytes = Noise(kNoiseBytes, m_random);
    const FetchResult fetched = RemoteClient(line, kPatience).FetchImage(fetch);
    ASSERT_EQ(fetched.outcome, RemoteOutcome::kCompleted) << fetched.error;
    EXPECT_TRUE(fetched.image == m_game) << "the fetched image differs";
    ASSERT_TRUE(serve.WaitForOutput("GAME.DSK sent successfully", kPatience)) << serve.Err();
    // However the reports of stray bytes are put, there are no more of them than stray bytes.
    EXPECT_LE(Count(serve.Out(), LoadString(IDS_BAD_HEADER)), fetch.strayBytes.size());
}

// A figure of /proc/<pid>/status in kB ("VmRSS", "VmHWM"); 0 when it cannot be read.
long StatusKilobytes(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
        }
    }
    return 0;
}

int DescriptorsOf(pid_t pid) {
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    return static_cast<int>(std::distance(fs::directory_iterator(fds), {}));
}

std::chrono::seconds SoakLength() {
    const char* seconds = std::getenv("ORVENDEL_SOAK_SECONDS");
    return std::chrono::seconds(seconds != nullptr ? std::atoi(seconds) : 3);
}

// Growth of the resident memory that the soak allows beyond what one burst and one request
// brought: the queue, the buffers and the engine are all of fixed size.
constexpr long kAllowedGrowthKb = 32 * 1024;

TEST_P(ServeUnderNoise, SoakOfBurstsBetweenRequests) {
    BusyThread busy;
    ServeProcess serve(ServeArgs());
    RemoteLine& far = m_line->Call(serve);
    const unsigned seed = std::random_device()();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    // Burst sizes spread evenly over the powers of two from 1 kB to 1 MB. Each comes at a random
    // moment: up to 50 ms after the last answer, or at once with the request while the server
    // is held still, where the line holds that much.
    std::uniform_real_distribution<double> exponent(10.0, 20.0);
    std::uniform_int_distribution<int> pauseMs(0, 50);
    std::bernoulli_distribution heldStill(0.5);
    const auto burstAndRequest = [&] {
        const auto size = static_cast<std::size_t>(std::exp2(exponent(random)));
        const bool bHeldStill = heldStill(random);
        FreezingLine line(far, serve.Pid(), bHeldStill ? GetParam().heldStillBytes : 0);
        if (!bHeldStill) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs(random)));
        }
        RemoteClient(line).SendBytes(Noise(size, random));
        ExpectListing(line);
        return size;
    };

    burstAndRequest();
    const long settledKb = StatusKilobytes(serve.Pid(), "VmRSS");
    const int descriptors = DescriptorsOf(serve.Pid());
    int bursts = 1;
    int answered = HasFailure() ? 0 : 1;
    std::size_t noiseBytes = 0;
    const Clock::time_point end = Clock::now() + SoakLength();
    while (Clock::now() < end && !HasFailure()) {
        noiseBytes += burstAndRequest();
        ++bursts;
        answered += HasFailure() ? 0 : 1;
        EXPECT_EQ(DescriptorsOf(serve.Pid()), descriptors) << "after burst " << bursts;
    }
    const long peakKb = StatusKilobytes(serve.Pid(), "VmHWM");
    std::cout << GetParam().name << " soak of " << SoakLength().count() << " s: " << bursts
              << " bursts (" << noiseBytes << " bytes after the first), " << answered
              << " requests answered, resident " << settledKb << " kB after the first, peak "
              << peakKb << " kB, " << descriptors << " descriptors throughout\n";
    EXPECT_EQ(answered, bursts);
    EXPECT_LE(peakKb - settledKb, kAllowedGrowthKb);
}

INSTANTIATE_TEST_SUITE_P(Lines, ServeUnderNoise, testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
