// The telnet layer over reads split anywhere: data comes out whole, negotiations are answered
// once and never in a loop, 0xFF survives both ways, and a client reads back the rate its
// serial server set.

#include "net/telnet_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace telnet;

// Outside binary mode a CR travels followed by a NUL, so this byte appears both as test data and
// in the expected size of encoded data.
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kTerminalType = 24;

// Both vectors grow over successive Decode calls, so one Decoded gathers the outcome of a whole
// stream, however many reads it took.
struct Decoded {
    Bytes data;
    Bytes replies;
};

// Feeds the bytes in pieces that end at the given offsets.
Decoded DecodeSplit(CTelnetCodec& codec, const Bytes& in, const std::vector<std::size_t>& cuts) {
    // The cuts must ascend and stay within the input, because cut - from is unsigned and would
    // wrap. Six bytes with cuts {2} go in as bytes 0 to 1, then 2 to 5.
    Decoded out;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        codec.Decode(in.data() + from, cut - from, &out.data, &out.replies);
        from = cut;
    }
    // The tail after the last cut. With no cuts this is the only call and takes the whole input.
    codec.Decode(in.data() + from, in.size() - from, &out.data, &out.replies);
    return out;
}

struct Case {
    const char* name;
    CTelnetCodec::Role role;
    bool started;  // Start() sent before the bytes arrive
    Bytes in;
    Bytes data;
    // Holds only what Decode answers. The bytes Start() returns are not counted here.
    Bytes replies;
};

// In UnknownOptionRefusedEachWay, DO 24 gets WONT 24, DONT 24 gets silence because the option is
// already off, and WILL 24 gets DONT 24. In the CR case, CR NUL first shrinks to CR and CR 'x'
// stays as it is; once WILL BINARY has arrived, the last CR NUL comes out as two bytes.
const std::vector<Case> kCases = {
    {"PlainData", CTelnetCodec::Role::kPeer, false, {'D', 0x00, 0x7F}, {'D', 0x00, 0x7F}, {}},
    {"DoubledIacIsOneFF",
     CTelnetCodec::Role::kPeer,
     true,
     {0x01, kIac, kIac, kIac, kIac, 0x02},
     {0x01, 0xFF, 0xFF, 0x02},
     {}},
    {"UnaskedWillBinaryIsAcceptedOnce",
     CTelnetCodec::Role::kPeer,
     false,
     {kIac, kWill, kBinary, kIac, kWill, kBinary},
     {},
     {kIac, kDo, kBinary}},
    {"UnaskedDoBinaryIsAcceptedOnce",
     CTelnetCodec::Role::kPeer,
     false,
     {kIac, kDo, kBinary, kIac, kDo, kBinary},
     {},
     {kIac, kWill, kBinary}},
    {"AnswersToOurRequestsAreNotAnswered",
     CTelnetCodec::Role::kPeer,
     true,
     {kIac, kDo, kBinary, kIac, kWill, kBinary},
     {},
     {}},
    {"EchoIsRefusedAndItsWithdrawalIgnored",
     CTelnetCodec::Role::kPeer,
     false,
     {kIac, kWill, 1, kIac, kWont, 1},
     {},
     {kIac, kDont, 1}},
    {"UnknownOptionRefusedEachWay",
     CTelnetCodec::Role::kPeer,
     false,
     {kIac, kDo, kTerminalType, kIac, kDont, kTerminalType, kIac, kWill, kTerminalType},
     {},
     {kIac, kWont, kTerminalType, kIac, kDont, kTerminalType}},
    {"BinaryWithdrawnIsAcknowledgedOnce",
     CTelnetCodec::Role::kPeer,
     true,
     {kIac, kWill, kBinary, kIac, kWont, kBinary, kIac, kWont, kBinary},
     {},
     {kIac, kDont, kBinary}},
    {"NegotiationInTheMiddleOfAPacket",
     CTelnetCodec::Role::kPeer,
     false,
     {'A', 'B', kIac, kDo, kSuppressGoAhead, 'C', 0xFF - 1},
     {'A', 'B', 'C', 0xFE},
     {kIac, kWill, kSuppressGoAhead}},
    {"SubnegotiationIsSkippedWhole",
     CTelnetCodec::Role::kPeer,
     true,
     {'x', kIac, kSb, kTerminalType, 1, kIac, kIac, 'q', kIac, kSe, 'y'},
     {'x', 'y'},
     {}},
    {"CommandsWithoutOptionMeanNothing",
     CTelnetCodec::Role::kPeer,
     true,
     {'a', kIac, kNop, 'b', kIac, 249, 'c'},
     {'a', 'b', 'c'},
     {}},
    {"CrNulIsACrUntilTheFarEndSendsBinary",
     CTelnetCodec::Role::kPeer,
     true,
     {kCr, 0x00, kCr, 'x', kIac, kWill, kBinary, kCr, 0x00},
     {kCr, kCr, 'x', kCr, 0x00},
     {}},
    {"RawBytesAfterIacArePassedOn",
     CTelnetCodec::Role::kPeer,
     true,
     {kIac, 'A', 0x10},
     {0xFF, 'A', 0x10},
     {}},
    {"ComPortAnswerIsNotData",
     CTelnetCodec::Role::kComPortClient,
     true,
     {kIac, kDo, kComPort, kIac, kSb, kComPort, 101, 0x00, 0x01, 0xC2, 0x00, kIac, kSe, 'D'},
     {'D'},
     {}},
};

class TelnetDecodeTable : public testing::TestWithParam<Case> {};

// An input of n bytes runs n + 1 times. The three bytes of PlainData are cut as {}, {1}, {2} and
// {1, 2}.
TEST_P(TelnetDecodeTable, SameOutcomeWhereverTheReadsSplit) {
    const Case& c = GetParam();
    // Whole, cut once at every place, and one byte at a time.
    std::vector<std::vector<std::size_t>> splits = {{}};
    std::vector<std::size_t> everyByte;
    // Starting at 1 and stopping before the size keeps each piece at least one byte long.
    for (std::size_t cut = 1; cut < c.in.size(); ++cut) {
        splits.push_back({cut});
        everyByte.push_back(cut);
    }
    splits.push_back(everyByte);
    for (const auto& cuts : splits) {
        // Each split needs a new codec, since options agreed in one run would silence the replies
        // expected in the next.
        CTelnetCodec codec(c.role);
        if (c.started) {
            // The returned offer is dropped, but the codec remembers what it asked for, which is
            // why the far end's agreement then needs no reply.
            codec.Start();
        }
        const Decoded out = DecodeSplit(codec, c.in, cuts);
        EXPECT_EQ(out.data, c.data) << "cuts " << testing::PrintToString(cuts);
        EXPECT_EQ(out.replies, c.replies) << "cuts " << testing::PrintToString(cuts);
    }
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TelnetDecodeTable, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TelnetCodec, StartOffersBinaryBothWaysAndComPortToAServer) {
    CTelnetCodec peer;
    EXPECT_EQ(peer.Start(), (Bytes{kIac, kWill, kBinary, kIac, kDo, kBinary}));
    CTelnetCodec client(CTelnetCodec::Role::kComPortClient);
    EXPECT_EQ(client.Start(),
              (Bytes{kIac, kWill, kBinary, kIac, kDo, kBinary, kIac, kWill, kComPort}));
    // A peer that is not a serial server's client refuses to set a port.
    Decoded out;
    const Bytes doComPort{kIac, kDo, kComPort};
    peer.Decode(doComPort.data(), doComPort.size(), &out.data, &out.replies);
    EXPECT_EQ(out.replies, (Bytes{kIac, kWont, kComPort}));
}

// Each end's offers serve as the answers to the other's, so binary needs no replies. Only the
// client's com port offer draws one, a refusal from the plain peer.
TEST(TelnetCodec, TwoEndsSettleWithoutALoop) {
    CTelnetCodec a;
    CTelnetCodec b(CTelnetCodec::Role::kComPortClient);
    Bytes toB = a.Start();
    Bytes toA = b.Start();
    // The limit of four rounds turns an endless exchange into a failed check below instead of a
    // hung test.
    for (int round = 0; round < 4 && !(toA.empty() && toB.empty()); ++round) {
        Decoded atA;
        Decoded atB;
        a.Decode(toA.data(), toA.size(), &atA.data, &atA.replies);
        b.Decode(toB.data(), toB.size(), &atB.data, &atB.replies);
        EXPECT_TRUE(atA.data.empty());
        EXPECT_TRUE(atB.data.empty());
        // Replies cross over only after both ends have decoded, so neither sees an answer from the
        // same round.
        toB = atA.replies;
        toA = atB.replies;
    }
    EXPECT_TRUE(toA.empty() && toB.empty()) << "still negotiating";
    EXPECT_TRUE(a.LocalBinary() && a.RemoteBinary() && b.LocalBinary() && b.RemoteBinary());
    EXPECT_TRUE(b.ComPortRefused());
    EXPECT_FALSE(b.ComPortAgreed());
}

TEST(TelnetCodec, EncodedDataDecodesToItselfAcrossEverySplit) {
    Bytes data;
    // Every third value is 0xFF and the rest count up modulo 256. As 511 also wraps to 0xFF, there
    // are 172 of them in the finished data.
    for (int i = 0; i < 512; ++i) {
        data.push_back(static_cast<std::uint8_t>(i % 3 == 0 ? 0xFF : i));
    }
    // A real CR NUL pair must survive text mode too: there it travels as CR NUL NUL, and the
    // receiver drops just the added NUL.
    data.push_back(kCr);
    data.push_back(0x00);
    for (const bool bBinary : {false, true}) {
        CTelnetCodec sender;
        CTelnetCodec receiver;
        if (bBinary) {
            Decoded ignored;
            const Bytes agree{kIac, kDo, kBinary};
            // Binary is agreed separately for each direction. A DO lets this end send it, and the
            // WILL below tells the other end to expect it.
            sender.Decode(agree.data(), agree.size(), &ignored.data, &ignored.replies);
            const Bytes will{kIac, kWill, kBinary};
            receiver.Decode(will.data(), will.size(), &ignored.data, &ignored.replies);
        }
        Bytes framed;
        sender.Encode(data.data(), data.size(), &framed);
        const auto count = [&](std::uint8_t b) {
            return static_cast<std::size_t>(std::count(data.begin(), data.end(), b));
        };
        // The 514 bytes hold 172 of 0xFF and three CRs, so the framed size is 686 in binary and
        // 689 otherwise.
        EXPECT_EQ(framed.size(), data.size() + count(0xFF) + (bBinary ? 0 : count(kCr)));
        // The first data byte is 0xFF, so cut 1 splits a doubled pair. The last cut separates the
        // final NUL from the byte before it.
        for (const std::size_t cut :
             {std::size_t{1}, std::size_t{2}, framed.size() / 2, framed.size() - 1}) {
            // The copy carries over the agreed mode, while each cut still starts with no bytes
            // half read.
            CTelnetCodec fresh = receiver;
            EXPECT_EQ(DecodeSplit(fresh, framed, {cut}).data, data) << "binary " << bBinary;
        }
    }
}

TEST(TelnetCodec, ClientReadsBackTheRateAndSeesARefusal) {
    CTelnetCodec client(CTelnetCodec::Role::kComPortClient);
    client.Start();
    Decoded out;
    const Bytes agreed{kIac, kDo, kComPort};
    client.Decode(agreed.data(), agreed.size(), &out.data, &out.replies);
    EXPECT_TRUE(client.ComPortAgreed());
    EXPECT_TRUE(out.replies.empty());
    // 0x0001C2FF: the 0xFF of the value arrives doubled, here split between reads.
    const Bytes answer{kIac, kSb, kComPort, 101, 0x00, 0x01, 0xC2, kIac, kIac, kIac, kSe};
    // Cut 8 falls between the two 0xFF bytes. Were the first forgotten, the next read would pair
    // the second with the IAC of the closing IAC SE, and the subnegotiation would not end.
    EXPECT_EQ(DecodeSplit(client, answer, {8}).data, Bytes{});
    EXPECT_EQ(client.AnsweredRate(), 0x0001C2FFu);

    CTelnetCodec refused(CTelnetCodec::Role::kComPortClient);
    refused.Start();
    const Bytes dont{kIac, kDont, kComPort};
    refused.Decode(dont.data(), dont.size(), &out.data, &out.replies);
    EXPECT_TRUE(refused.ComPortRefused());
    EXPECT_FALSE(refused.ComPortAgreed());
}

TEST(TelnetCodec, LineSettingsRequestSetsRateAndEightNoneOneWithoutFlowControl) {
    // The rate goes first as four bytes, highest first: 115200 is 0x0001C200. Commands 2 to 5
    // follow in order with one value byte each.
    EXPECT_EQ(CTelnetCodec::LineSettingsRequest(115200),
              (Bytes{kIac, kSb,  kComPort, 1,        0x00, 0x01, 0xC2,     0x00, kIac, kSe,
                     kIac, kSb,  kComPort, 2,        8,    kIac, kSe,      kIac, kSb,  kComPort,
                     3,    1,    kIac,     kSe,      kIac, kSb,  kComPort, 4,    1,    kIac,
                     kSe,  kIac, kSb,      kComPort, 5,    1,    kIac,     kSe}));
    // A 0xFF inside a value is doubled here as well, so four value bytes take five on the wire.
    EXPECT_EQ(CTelnetCodec::ComPortRequest(1, {0x00, 0x00, 0x00, 0xFF}),
              (Bytes{kIac, kSb, kComPort, 1, 0, 0, 0, kIac, kIac, kIac, kSe}));
}

TEST(TelnetCodec, InvalidSequenceIsNoticedAndNegotiationStartIsRecognised) {
    CTelnetCodec codec;
    Decoded out;
    const Bytes valid{kIac, kNop, kIac, kIac};
    // This must run before the bad bytes, to show that a command and a doubled IAC leave the flag
    // unset on the same codec.
    codec.Decode(valid.data(), valid.size(), &out.data, &out.replies);
    EXPECT_FALSE(codec.SawInvalidSequence());
    const Bytes raw{kIac, 0x05};
    codec.Decode(raw.data(), raw.size(), &out.data, &out.replies);
    EXPECT_TRUE(codec.SawInvalidSequence());

    const Bytes will{kIac, kWill, kBinary};
    EXPECT_TRUE(StartsWithNegotiation(will.data(), will.size()));
    const Bytes request{'D', kIac, kWill};
    EXPECT_FALSE(StartsWithNegotiation(request.data(), request.size()));
    // A lone IAC is too short to tell a negotiation from data, so it does not count as one.
    EXPECT_FALSE(StartsWithNegotiation(will.data(), 1));
}

}  // namespace
