/*
 * Tests the client's listing request and the screen made from its bytes. A test queues the
 * program's whole answer on the in-memory line, makes the request, then checks the outcome, the
 * bytes kept and what the client sent. In these streams 0x00 opens a pair: 00 00 ends the listing
 * and 00 01 is a page pause that expects a reply.
 */
#include <gtest/gtest.h>

#include "tests/support/test_name.h"
#include "tests/support/worked_listings.h"
#include "tests/tools/client_fixture.h"
#include "tools/listing_screen.h"
#include "tools/remote_client.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The fixtures as written down must have the lengths their examples state, so that a slip in
// a fixture cannot pass unnoticed into every test that uses it.
TEST(WorkedListings, HaveTheirStatedLengths) {
    const std::vector<WorkedListing> listings = WorkedListings();
    // In the order of WorkedListings. The first is 13 + 9 + 1 for the header, 40 dashes, 14 + 14 +
    // 12 + 8 for the entries and 2 closing zeros: 113.
    const std::vector<std::size_t> statedLengths = {113, 67, 167};
    EXPECT_EQ(kThirtyFiveCharacterName.size(), 35u);
    // Stops the test here on a mismatch, since the loop indexes both vectors.
    ASSERT_EQ(listings.size(), statedLengths.size());
    for (std::size_t k = 0; k < listings.size(); ++k) {
        EXPECT_EQ(listings[k].stream.size(), statedLengths[k]) << listings[k].what;
    }
}

using WorkedListingTest = ClientCaseTest<WorkedListing>;

TEST_P(WorkedListingTest, IsReadToItsEndAndLaidOutOnTheScreen) {
    ProgramSends(GetParam().stream);

    const ListingResult listing = m_client.RequestListing();

    EXPECT_EQ(listing.outcome, RemoteOutcome::kCompleted) << listing.error;
    EXPECT_TRUE(listing.ended);
    EXPECT_EQ(listing.pauses, 0);
    // The bytes kept include the closing pair, so they equal the stream whole.
    EXPECT_EQ(listing.bytes, GetParam().stream);
    // Without a pause the client sends nothing beyond the command byte.
    EXPECT_EQ(ProgramReceived(), Bytes{'D'});
    EXPECT_EQ(remote::ListingScreenLines(listing.bytes), GetParam().screen);
}

// The names pass through TestName: "no files in D:\\" becomes "no_files_in_DX3AX5C".
INSTANTIATE_TEST_SUITE_P(RemoteListing, WorkedListingTest, testing::ValuesIn(WorkedListings()),
                         NameFrom<&WorkedListing::what>());

// Twelve bytes: four letters, three pause pairs between them and the closing pair.
const Bytes kThreePauses = StreamBuilder()
                               .Text("A")
                               .Byte(0x00)
                               .Byte(0x01)
                               .Text("B")
                               .Byte(0x00)
                               .Byte(0x01)
                               .Text("C")
                               .Byte(0x00)
                               .Byte(0x01)
                               .Text("D")
                               .Repeat(2, 0x00)
                               .Bytes();

TEST_F(ClientTest, ListingAnswersEachPagePauseFromTheListThenWithTheDefault) {
    ProgramSends(kThreePauses);
    ListingRequest request;
    // Differs from the default 'D', which shows that the request's own byte is sent.
    request.commandByte = 0xC4;
    // Two replies for three pauses: 0x11 and 0x22 answer the first two, and the third falls back
    // to 0x33.
    request.pageReplies = {0x11, 0x22};
    request.defaultPageReply = 0x33;

    const ListingResult listing = m_client.RequestListing(request);

    EXPECT_EQ(listing.outcome, RemoteOutcome::kCompleted) << listing.error;
    EXPECT_EQ(listing.pauses, 3);
    EXPECT_EQ(listing.bytes, kThreePauses);
    EXPECT_EQ(ProgramReceived(), (Bytes{0xC4, 0x11, 0x22, 0x33}));
    EXPECT_EQ(remote::ListingScreenLines(listing.bytes), std::vector<std::string>{"ABCD"});
}

TEST_F(ClientTest, ListingStopsAtTheChosenPauseWithoutReplying) {
    ProgramSends(kThreePauses);
    ListingRequest request;
    // Counts from 0, so 1 means the second pause. The first is answered with the default blank;
    // the second is counted, which makes `pauses` 2, but gets no reply.
    request.stopAtPause = 1;

    const ListingResult listing = m_client.RequestListing(request);

    EXPECT_EQ(listing.outcome, RemoteOutcome::kStopped);
    EXPECT_FALSE(listing.ended);
    EXPECT_EQ(listing.pauses, 2);
    // The six bytes are 'A' 00 01 'B' 00 01: the pair of the pause it stopped at is kept.
    EXPECT_EQ(listing.bytes, Bytes(kThreePauses.begin(), kThreePauses.begin() + 6));
    EXPECT_EQ(ProgramReceived(), (Bytes{'D', ' '}));
}

struct BrokenListing {
    const char* what;
    Bytes stream;
    RemoteOutcome outcome;
    friend void PrintTo(const BrokenListing& c, std::ostream* os) { *os << c.what; }
};

using BrokenListingTest = ClientCaseTest<BrokenListing>;

TEST_P(BrokenListingTest, EndsWithAFailureInBoundedTime) {
    // Replaces the fixture's two seconds, so that the cases that run into the time-out end
    // quickly.
    m_client.SetTimeout(50ms);
    ProgramSends(GetParam().stream);

    const auto started = std::chrono::steady_clock::now();
    const ListingResult listing = m_client.RequestListing();

    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(listing.outcome, GetParam().outcome);
    EXPECT_FALSE(listing.ended);
    EXPECT_FALSE(listing.error.empty());
    // What arrived before the failure is still handed back, the incomplete or unknown pair
    // included.
    EXPECT_EQ(listing.bytes, GetParam().stream);
}

// A lone 0x00 must not pass for the end, so a stream cut there times out. 00 05 is neither an end
// nor a pause, so it fails as a protocol error without waiting.
INSTANTIATE_TEST_SUITE_P(
    RemoteListing, BrokenListingTest,
    testing::Values(BrokenListing{"silent", {}, RemoteOutcome::kTimedOut},
                    BrokenListing{"cut off", {'A', 'B'}, RemoteOutcome::kTimedOut},
                    BrokenListing{"cut inside a pair", {'A', 0x00}, RemoteOutcome::kTimedOut},
                    BrokenListing{
                        "unknown pair", {'A', 0x00, 0x05}, RemoteOutcome::kProtocolError}),
    NameFrom<&BrokenListing::what>());

// Of the 41 x's, 40 fill line one and the last starts line two, which the 0x0D ends. The 40 y's
// fill line three and wrap, so the next 0x0D ends an empty line four. "z" is line five, and text
// after the closing pair is left out.
TEST(ListingScreen, EndsLinesAtTheLastColumnAndAtCarriageReturns) {
    const Bytes stream = StreamBuilder()
                             .Repeat(41, 'x')
                             .Byte(0x0D)
                             .Repeat(40, 'y')
                             .Byte(0x0D)
                             .Text("z")
                             .Repeat(2, 0x00)
                             .Text("after the end")
                             .Bytes();
    EXPECT_EQ(remote::ListingScreenLines(stream),
              (std::vector<std::string>{std::string(40, 'x'), "x", std::string(40, 'y'), "", "z"}));
}

}  // namespace
