/*
 * Checks, byte by byte, how the client fetches and sends a 143360-byte disk image while the test
 * plays the program at the other end of the line. A transfer test works out the program's whole
 * side beforehand and hands it to ProgramSends, makes one client call, then compares the result
 * and ProgramReceived with the exchange it expects. Because that script is fixed before the client
 * starts, it must already hold a repeat of each packet the client will refuse. TransferOrder,
 * RandomImage and PacketOf build the data for both directions, and PacketReader takes a sent
 * stream apart again.
 */
#include "tools/remote_client.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "tests/support/test_name.h"
#include "tests/tools/client_fixture.h"
#include "tools/remote_sector_codec.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// After a packet, kAck moves the transfer on to the next sector and kNak brings the same sector
// again. The client also sends one kAck before the first packet, once the opening status byte 0x00
// has come.
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;

// The transfer order written out as the program walks it: five chunks of seven tracks, each
// track from sector 15 down to 0. Gives (sector number, image offset) pairs.
std::vector<std::pair<int, std::size_t>> TransferOrder() {
    std::vector<std::pair<int, std::size_t>> order;
    for (int chunk = 0; chunk < 5; ++chunk) {
        for (int track = 0; track < 7; ++track) {
            for (int sector = 15; sector >= 0; --sector) {
                const int absoluteTrack = chunk * 7 + track;
                // The sector number counts through the whole image, so the offset equals that
                // number times 256. The first pair is (15, 3840); the last track starts with (559,
                // 143104) and the list ends with (544, 139264), 560 pairs in all.
                order.emplace_back(absoluteTrack * 16 + sector,
                                   static_cast<std::size_t>(absoluteTrack) * 4096 + sector * 256);
            }
        }
    }
    return order;
}

// The seed fixes the content within a run, so a test can build its script and its expected image
// from the same bytes. The size is 35 tracks of 16 sectors of 256 bytes.
Bytes RandomImage(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(0, 7);  // few values: plenty of runs
    Bytes image(143360);
    for (auto& b : image) {
        b = static_cast<std::uint8_t>(value(random));
    }
    return image;
}

// The span has a fixed length and does no bounds check of its own here, so offset + 256 must not
// pass the end of the image. Offsets from TransferOrder keep to that: the largest is 143104, which
// ends exactly at 143360.
Bytes PacketOf(const Bytes& image, std::size_t offset) {
    return remote::EncodeSectorPacket(
        std::span<const std::uint8_t, 256>(image.data() + offset, 256));
}

void Append(Bytes& to, const Bytes& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// --- Fetching ('R') ---

TEST_F(ClientTest, FetchAssemblesTheImageAnsweringRefusalsAndDamagedPackets) {
    const Bytes image = RandomImage(1);
    const int damagedSector = 17;
    // Sector 559 is refused twice, first with 'X' and then with kNak, so its packet is sent three
    // times. The stray bytes go out between the name and the opening ACK, and 0x07 is the byte the
    // client must send last of all.
    FetchRequest request;
    request.name = {"GAME.DSK", true};
    request.strayBytes = {0x41, 0x00};
    request.refusals = {{0, 0, kNak}, {559, 0, 'X'}, {559, 1, kNak}};
    request.transferStatus = 0x07;

    // What the program would send given those answers, and the answers the client must give.
    Bytes fromProgram{0x00};
    Bytes expectedAnswers;
    for (const auto& [sector, offset] : TransferOrder()) {
        Bytes packet = PacketOf(image, offset);
        if (sector == damagedSector) {
            Bytes damaged = packet;
            // Flipping one bit of the last byte spoils the packet without changing its length, so
            // the client still finds the start of the next one.
            damaged.back() ^= 0x80;
            Append(fromProgram, damaged);
            expectedAnswers.push_back(kNak);
        }
        // Each refusal costs one extra copy of an intact packet, and the refusals are listed in
        // the order they are to be used. The loop puts that copy and its answer ahead of the final
        // copy, which is the one that gets the ACK.
        for (const RemoteRefusal& refusal : request.refusals) {
            if (refusal.sector == sector) {
                Append(fromProgram, packet);
                expectedAnswers.push_back(refusal.answer);
            }
        }
        Append(fromProgram, packet);
        expectedAnswers.push_back(kAck);
    }
    ProgramSends(fromProgram);

    const FetchResult result = m_client.FetchImage(request);

    EXPECT_EQ(result.outcome, RemoteOutcome::kCompleted) << result.error;
    EXPECT_EQ(result.status, 0x00);
    EXPECT_TRUE(result.image == image);
    EXPECT_EQ(result.sectorsReceived, 560);
    // Refusals the test asked for and packets that arrived damaged are counted apart: the three
    // entries in the request make 3, and the NAK for sector 17 shows up only in badPackets.
    EXPECT_EQ(result.refusalsMade, 3);
    EXPECT_EQ(result.badPackets, 1);
    EXPECT_EQ(result.nonCanonicalPackets, 0);
    Bytes expected{'R', 'G', 'A', 'M', 'E', '.', 'D', 'S', 'K', 0x00, 0x41, 0x00, kAck};
    Append(expected, expectedAnswers);
    expected.push_back(0x07);
    EXPECT_TRUE(ProgramReceived() == expected);
}

TEST_F(ClientTest, FetchCountsAPacketNotCodedTheOneAllowedWay) {
    // Sector 15 of track 0 comes first: 256 x 01, coded with a needless one-byte run.
    Bytes fromProgram{0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x34, 0xD0};
    ProgramSends(fromProgram);
    FetchRequest request;
    // Only one packet is in the script, so the client has to stop after one sector instead of
    // waiting for the next.
    request.stop = {RemoteStop::Point::kAfterSectors, 1};

    const FetchResult result = m_client.FetchImage(request);

    EXPECT_EQ(result.outcome, RemoteOutcome::kStopped);
    EXPECT_EQ(result.nonCanonicalPackets, 1);
    // A packet coded differently is still taken and decoded; it is only counted. Its sector lands
    // at offset 3840, and the first and last of its 256 bytes are looked at.
    EXPECT_EQ(result.image[15 * 256], 0x01);
    EXPECT_EQ(result.image[15 * 256 + 255], 0x01);
}

struct FetchStopCase {
    const char* what;
    RemoteStop stop;
    int packetsQueued;    // packets the program has sent when the client stops
    int acksExpected;     // ACKs among the bytes the client sent, the opening ACK included
    bool statusExpected;  // whether the transfer status byte went out
    friend void PrintTo(const FetchStopCase& c, std::ostream* os) { *os << c.what; }
};

using FetchStopTest = ClientCaseTest<FetchStopCase>;

// Stopping must leave the line exactly where the stop point says, so the test compares the whole
// stream the client sent and would notice one byte too many.
TEST_P(FetchStopTest, LeavesTheProgramWaiting) {
    const Bytes image = RandomImage(2);
    Bytes fromProgram{0x00};
    const auto order = TransferOrder();
    for (int i = 0; i < GetParam().packetsQueued; ++i) {
        Append(fromProgram, PacketOf(image, order[i].second));
    }
    ProgramSends(fromProgram);
    FetchRequest request;
    request.name = {"A", true};
    request.stop = GetParam().stop;

    const FetchResult result = m_client.FetchImage(request);

    EXPECT_EQ(result.outcome, RemoteOutcome::kStopped) << result.error;
    // The opening ACK belongs to no sector, so it is taken off: four ACKs mean three sectors. The
    // lower bound of 0 covers the stop before that ACK, where the count is 0 and the difference
    // would be -1.
    const int sectorsDone = std::max(GetParam().acksExpected - 1, 0);
    EXPECT_EQ(result.sectorsReceived, sectorsDone);
    Bytes expected{'R', 'A', 0x00};
    expected.insert(expected.end(), GetParam().acksExpected, kAck);
    if (GetParam().statusExpected) {
        expected.push_back(0x00);
    }
    EXPECT_TRUE(ProgramReceived() == expected);
}

// In the second and third cases one packet more is queued than is acknowledged, so the last one is
// left without an answer. In the last case all 560 sectors are acknowledged, which with the
// opening ACK makes 561, and only the transfer status is held back.
INSTANTIATE_TEST_SUITE_P(
    RemoteFetch, FetchStopTest,
    testing::Values(
        FetchStopCase{"before the ACK", {RemoteStop::Point::kBeforeAck}, 0, 0, false},
        FetchStopCase{"at the first answer", {RemoteStop::Point::kAfterSectors, 0}, 1, 1, false},
        FetchStopCase{"after three sectors", {RemoteStop::Point::kAfterSectors, 3}, 4, 4, false},
        FetchStopCase{"before the transfer status",
                      {RemoteStop::Point::kBeforeTransferStatus},
                      560,
                      561,
                      false}),
    NameFrom<&FetchStopCase::what>());

struct NameCase {
    const char* what;
    std::uint8_t commandByte;
    RemoteName name;
    Bytes onTheLine;
};

using NameTest = ClientCaseTest<NameCase>;

// A status other than 0x00 counts as a completed exchange, not as an error: the result carries the
// byte, and the client sends nothing after the name, not even an ACK. That makes the bytes on the
// line exactly the command byte, the name and its optional 0x00.
TEST_P(NameTest, GoesOutAsGivenAndARefusalEndsTheExchange) {
    ProgramSends({0x1A});
    FetchRequest request;
    request.commandByte = GetParam().commandByte;
    request.name = GetParam().name;

    const FetchResult result = m_client.FetchImage(request);

    EXPECT_EQ(result.outcome, RemoteOutcome::kCompleted);
    EXPECT_EQ(result.status, 0x1A);
    EXPECT_EQ(result.sectorsReceived, 0);
    EXPECT_EQ(ProgramReceived(), GetParam().onTheLine);
}

INSTANTIATE_TEST_SUITE_P(
    RemoteFetch, NameTest,
    testing::Values(
        NameCase{"short name and its end",
                 'R',
                 {"GAME.DSK", true},
                 {'R', 'G', 'A', 'M', 'E', '.', 'D', 'S', 'K', 0x00}},
        NameCase{"fourteen characters without an end",
                 'R',
                 {"FOURTEEN-CHARS", false},
                 {'R', 'F', 'O', 'U', 'R', 'T', 'E', 'E', 'N', '-', 'C', 'H', 'A', 'R', 'S'}},
        NameCase{"fourteen characters and an end",
                 'R',
                 {"FOURTEEN-CHARS", true},
                 {'R', 'F', 'O', 'U', 'R', 'T', 'E', 'E', 'N', '-', 'C', 'H', 'A', 'R', 'S', 0x00}},
        NameCase{"marked command and an empty name", 0xD2, {"", true}, {0xD2, 0x00}},
        NameCase{"path and raw bytes as given",
                 'R',
                 {"../\xC1\x80", true},
                 {'R', '.', '.', '/', 0xC1, 0x80, 0x00}}),
    NameFrom<&NameCase::what>());

TEST_F(ClientTest, FetchTimesOutWhenTheProgramFallsSilent) {
    m_client.SetTimeout(50ms);
    const auto started = std::chrono::steady_clock::now();
    // With nothing queued, not even the status byte comes, so the status must stay unset rather
    // than read as 0x00.
    const FetchResult silent = m_client.FetchImage({});
    EXPECT_EQ(silent.outcome, RemoteOutcome::kTimedOut);
    EXPECT_FALSE(silent.status.has_value());

    ProgramSends({0x00, 0x41, 0x01});  // status, then the start of a packet
    const FetchResult cut = m_client.FetchImage({});
    EXPECT_EQ(cut.outcome, RemoteOutcome::kTimedOut);
    // The error has to name the sector being waited for, which is 15 because the transfer starts
    // there. The same client is used again after the first timeout.
    EXPECT_NE(cut.error.find("sector 15"), std::string::npos) << cut.error;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(ClientTest, FetchGivesUpOnASectorThatNeverArrivesIntact) {
    Bytes fromProgram{0x00};
    // The script holds exactly as many bad packets as the client may try. One attempt more would
    // meet a silent line and end in a timeout instead of a protocol error.
    for (int i = 0; i < RemoteClient::kMaxAttempts; ++i) {
        Append(fromProgram, {0x00, 0x00, 0x12, 0x34});  // an empty sector with a wrong check
    }
    ProgramSends(fromProgram);

    const FetchResult result = m_client.FetchImage({});

    EXPECT_EQ(result.outcome, RemoteOutcome::kProtocolError);
    EXPECT_EQ(result.badPackets, RemoteClient::kMaxAttempts);
}

// --- Sending ('S') ---

// Takes the packets the client sent off the program's end, one at a time.
class PacketReader {
public:
    explicit PacketReader(Bytes bytes) : m_bytes(bytes.begin(), bytes.end()) {}

    // Decoding pulls bytes through Take one at a time and removes them for good, so calls must
    // follow the order in which the packets were sent. Take reports an exhausted stream by
    // returning false and leaves the target byte untouched.
    remote::DecodedPacket Next() {
        return remote::DecodeSectorPacket([this](std::uint8_t* pb) { return Take(pb); });
    }
    bool Take(std::uint8_t* pb) {
        if (m_bytes.empty()) {
            return false;
        }
        *pb = m_bytes.front();
        m_bytes.pop_front();
        return true;
    }
    std::size_t Left() const { return m_bytes.size(); }

private:
    std::deque<std::uint8_t> m_bytes;
};

// ASSERT macros need a function returning void, and a failure leaves this helper, not the test
// that called it. The bytes it matches are consumed, so the reader then stands at whatever follows
// the header.
void ExpectHeader(PacketReader& reader, const Bytes& header) {
    for (std::uint8_t expected : header) {
        std::uint8_t b = 0;
        ASSERT_TRUE(reader.Take(&b));
        ASSERT_EQ(b, expected);
    }
}

TEST_F(ClientTest, SendGoesOutInTransferOrderResendingAfterEachNak) {
    const Bytes image = RandomImage(3);
    const int nakedSector = 100;  // intact, but the program refuses it once
    SendRequest request;
    request.name = {"NEW.DSK", true};
    request.image = image;
    request.strayBytes = {0x20};
    request.corruptSectors = {15, 559};
    request.transferStatus = 0x00;

    Bytes answers{0x00};
    // Three sectors get a NAK before their ACK, so 563 answers follow the status byte while the
    // client still reports 560 sectors sent.
    for (const auto& [sector, offset] : TransferOrder()) {
        if (sector == 15 || sector == 559 || sector == nakedSector) {
            answers.push_back(kNak);
        }
        answers.push_back(kAck);
    }
    ProgramSends(answers);

    const SendResult result = m_client.SendImage(request);

    ASSERT_EQ(result.outcome, RemoteOutcome::kCompleted) << result.error;
    EXPECT_EQ(result.status, 0x00);
    EXPECT_EQ(result.sectorsSent, 560);
    EXPECT_EQ(result.naksReceived, 3);
    EXPECT_TRUE(result.answers == Bytes(answers.begin() + 1, answers.end()));

    PacketReader reader(ProgramReceived());
    ExpectHeader(reader, {'S', 'N', 'E', 'W', '.', 'D', 'S', 'K', 0x00, 0x20, kAck});
    for (const auto& [sector, offset] : TransferOrder()) {
        const Bytes want(image.begin() + offset, image.begin() + offset + 256);
        const int copies = sector == 15 || sector == 559 || sector == nakedSector ? 2 : 1;
        for (int copy = 0; copy < copies; ++copy) {
            const remote::DecodedPacket packet = reader.Next();
            // Sector 100 goes out twice but both copies must be good, since only the program's NAK
            // caused the repeat. For 15 and 559 the first copy must fail its check, yet it still
            // decodes to the right 256 bytes, so the damage touches the check and not the data.
            const bool damaged = copy == 0 && copies == 2 && sector != nakedSector;
            ASSERT_EQ(packet.status,
                      damaged ? remote::PacketStatus::kBadCheck : remote::PacketStatus::kGood)
                << "sector " << sector;
            ASSERT_TRUE(Bytes(packet.sector.begin(), packet.sector.end()) == want)
                << "sector " << sector;
        }
    }
    ExpectHeader(reader, {0x00});  // the transfer status
    EXPECT_EQ(reader.Left(), 0u);
}

TEST_F(ClientTest, SendStopsInsideAPacket) {
    const Bytes image = RandomImage(4);
    ProgramSends({0x00, kAck, kAck});
    SendRequest request;
    request.name = {"X", true};
    request.image = image;
    // The stop falls three bytes into the packet after two finished sectors. The two ACKs in the
    // script answer sectors 15 and 14, and the cut packet belongs to sector 13.
    request.stop = {RemoteStop::Point::kInsideSector, 2, 3};

    const SendResult result = m_client.SendImage(request);

    EXPECT_EQ(result.outcome, RemoteOutcome::kStopped);
    EXPECT_EQ(result.sectorsSent, 2);
    const auto order = TransferOrder();
    Bytes expected{'S', 'X', 0x00, kAck};
    Append(expected, PacketOf(image, order[0].second));
    Append(expected, PacketOf(image, order[1].second));
    const Bytes third = PacketOf(image, order[2].second);
    expected.insert(expected.end(), third.begin(), third.begin() + 3);
    EXPECT_TRUE(ProgramReceived() == expected);
}

struct BadAnswerCase {
    const char* what;
    std::vector<int> corruptSectors;
    Bytes answers;
    friend void PrintTo(const BadAnswerCase& c, std::ostream* os) { *os << c.what; }
};

using BadAnswerTest = ClientCaseTest<BadAnswerCase>;

// An answer that makes no sense must end the transfer with an explanation. An ACK for a packet
// sent damaged on purpose belongs here too, because it shows that the check was not honoured.
TEST_P(BadAnswerTest, EndsTheSendWithAProtocolError) {
    ProgramSends(GetParam().answers);
    SendRequest request;
    request.image = RandomImage(5);
    request.corruptSectors = GetParam().corruptSectors;

    const SendResult result = m_client.SendImage(request);

    EXPECT_EQ(result.outcome, RemoteOutcome::kProtocolError);
    EXPECT_FALSE(result.error.empty());
}

INSTANTIATE_TEST_SUITE_P(
    RemoteSend, BadAnswerTest,
    testing::Values(BadAnswerCase{"damaged packet accepted", {15}, {0x00, kAck}},
                    BadAnswerCase{"unknown answer", {}, {0x00, 'X'}},
                    BadAnswerCase{"refused without end",
                                  {},
                                  [] {
                                      Bytes answers{0x00};
                                      // The count follows the client's own limit, so the script
                                      // runs out just when the last permitted attempt has been
                                      // refused.
                                      answers.insert(answers.end(), RemoteClient::kMaxAttempts,
                                                     kNak);
                                      return answers;
                                  }()}),
    NameFrom<&BadAnswerCase::what>());

TEST_F(ClientTest, SendRefusesAnImageOfTheWrongSizeBeforeSendingAnything) {
    SendRequest request;
    // One byte short of a full image. The size has to be checked before the command byte goes out,
    // or the program would be left inside an exchange that cannot be finished.
    request.image = Bytes(143359);
    const SendResult result = m_client.SendImage(request);
    EXPECT_EQ(result.outcome, RemoteOutcome::kProtocolError);
    EXPECT_TRUE(ProgramReceived().empty());
}

// --- Raw helpers ---

TEST_F(ClientTest, RawReadsReturnWhatCameWhenTheLineFallsSilent) {
    m_client.SetTimeout(50ms);
    m_client.SendBytes(Bytes{0x01, 0x02});
    EXPECT_EQ(ProgramReceived(), (Bytes{0x01, 0x02}));

    ProgramSends({'a', 'b', 'c'});
    EXPECT_EQ(m_client.ReadBytes(2), (Bytes{'a', 'b'}));
    // Only 'c' is left after the first read, so asking for five bytes returns the one that came
    // once the timeout has passed, and not an error or an empty result.
    EXPECT_EQ(m_client.ReadBytes(5), (Bytes{'c'}));

    ProgramSends({'d', 'e'});
    EXPECT_EQ(m_client.Drain(20ms), (Bytes{'d', 'e'}));
    std::uint8_t b = 0;
    EXPECT_FALSE(m_client.ReadByte(&b));
}

}  // namespace
