// Typed numbers read as atol reads them, held to the 32-bit range.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/lenient_number.h"
#include "tests/support/test_name.h"

namespace {

struct NumberCase {
    const char* text;
    std::int32_t value;
};

class LenientNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(LenientNumberTest, ReadsLeadingDigits) {
    EXPECT_EQ(ReadLeadingNumber(GetParam().text), GetParam().value);
}

// White space and one sign may come first, but a space after the sign ends the number, so "- 7"
// gives 0. Reading stops at the first character that is no digit: "3.9" gives 3. Values beyond 32
// bits stop at the nearer end of the range instead of wrapping.
INSTANTIATE_TEST_SUITE_P(Table, LenientNumberTest,
                         testing::Values(NumberCase{"", 0}, NumberCase{"abc", 0},
                                         NumberCase{"19200", 19200}, NumberCase{" \t+42z", 42},
                                         NumberCase{"-7", -7}, NumberCase{"- 7", 0},
                                         NumberCase{"3.9", 3},
                                         NumberCase{"99999999999", 2147483647},
                                         NumberCase{"-99999999999", -2147483648LL}),
                         NameFrom<&NumberCase::text>());

}  // namespace
