/*
 * Pins the table of line speeds and the two lookups over it. LookupRate rounds a request up to a
 * listed rate, RateToValue wants an exact match, and the last test chains them in that order.
 */
#include <gtest/gtest.h>

#include "serial/serial_port.h"

namespace {

TEST(RateTable, HoldsTheFifteenRatesWithBothColumnsEqual) {
    const std::int32_t expected[kRateCount] = {110,   300,   600,    1200,   2400,
                                               4800,  9600,  14400,  19200,  38400,
                                               56000, 57600, 115200, 128000, 256000};
    for (int row = 0; row < kRateCount; ++row) {
        EXPECT_EQ(g_rateTable[row].nRate, expected[row]) << "row " << row;
        EXPECT_EQ(g_rateTable[row].dwBaudRate, static_cast<std::uint32_t>(expected[row]))
            << "row " << row;
    }
}

// A request between rows goes up, so 111 passes 110 and gives 300, while one beyond the table
// stays at the last row, 256000.
TEST(RateTable, LookupRateGivesTheFirstRateAtOrAboveTheRequest) {
    const struct {
        long requested;
        std::uint32_t rate;
    } cases[] = {
        {9000, 9600},     {9600, 9600},     {0, 110},          {-5, 110},
        {110, 110},       {111, 300},       {14000, 14400},    {56001, 57600},
        {128000, 128000}, {128001, 256000}, {1000000, 256000}, {256000, 256000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LookupRate(c.requested), c.rate) << "requested " << c.requested;
    }
}

// A result of 256000 is ambiguous: it is both the match for 256000 and the answer to a miss such
// as 9000.
TEST(RateTable, RateToValueMatchesExactlyOrGivesTheLastRow) {
    const struct {
        std::uint32_t value;
        std::int32_t rate;
    } cases[] = {
        {57600, 57600}, {110, 110}, {128000, 128000}, {9000, 256000}, {0, 256000}, {256000, 256000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RateToValue(c.value), c.rate) << "value " << c.value;
    }
}

TEST(RateTable, TheWindowsNormalisationOfATypedSpeed) {
    // Rounding must come first: 9000 becomes 9600 and then matches, whereas RateToValue(9000)
    // alone would give 256000.
    EXPECT_EQ(RateToValue(LookupRate(9000)), 9600);
    EXPECT_EQ(RateToValue(LookupRate(0)), 110);  // the text "abc" reads as 0
}

}  // namespace
