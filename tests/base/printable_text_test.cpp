// Names shown in a terminal, the journal and the window: what would not print stands as an
// escape of its bytes, and printable text beyond ASCII stays as it is.

#include <gtest/gtest.h>

#include <string>

#include "base/printable_text.h"

namespace {

// One row: the bytes given and the text expected for them. Both are std::string so that a row can
// hold a NUL, as NulAndUnitSeparator does by passing its length of 4; a bare literal would end at
// the NUL.
struct PrintableCase {
    // Becomes the last part of the test's name through the lambda below the table, so it must be
    // unique and made of letters and digits.
    const char* name;
    std::string text;
    std::string shown;
};

// GoogleTest finds this by argument-dependent lookup, so it stays in the struct's namespace;
// without it a failing row would be printed as a dump of the object's bytes.
void PrintTo(const PrintableCase& c, std::ostream* os) {
    *os << c.name;
}

class PrintableTextTest : public testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableTextTest, ShowsWhatWouldNotPrintAsEscapes) {
    EXPECT_EQ(PrintableText(GetParam().text), GetParam().shown);
}

// The rows sit on both sides of each limit: C2 80 is escaped and C2 A0 kept, F4 8F BF BF
// (U+10FFFF) is kept and F4 90 80 80 escaped. An invalid sequence is escaped byte by byte, so E0
// 80 AF gives three escapes. Some literals are split because a hex escape takes in every hex digit
// after it: "\x80" followed directly by A would read as one escape.
INSTANTIATE_TEST_SUITE_P(
    Table, PrintableTextTest,
    testing::Values(
        PrintableCase{"PlainName", "GAME.DSK", "GAME.DSK"}, PrintableCase{"Empty", "", ""},
        PrintableCase{"PrintableAsciiWithBackslash", " ~!\\[]{}.dsk", " ~!\\[]{}.dsk"},
        PrintableCase{"ClearScreen", "\x1b[2J", "\\x1b[2J"},
        PrintableCase{"TerminalTitle", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        PrintableCase{"ForgedLogLine", "A\nCall from 10", "A\\x0aCall from 10"},
        PrintableCase{"CarriageReturnAndTab", "A\rB\t", "A\\x0dB\\x09"},
        PrintableCase{"NulAndUnitSeparator", std::string("A\0B\x1f", 4), "A\\x00B\\x1f"},
        PrintableCase{"Delete", "A\x7f", "A\\x7f"},
        PrintableCase{"TwoByteLetters", "Spiel f\xc3\xbcr 2.dsk", "Spiel f\xc3\xbcr 2.dsk"},
        PrintableCase{"ThreeByteLetters", "\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0",
                      "\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0"},
        PrintableCase{"FourByteSign", "\xf0\x9f\x92\xbe.dsk", "\xf0\x9f\x92\xbe.dsk"},
        PrintableCase{"LastCodePoint", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        PrintableCase{"NoBreakSpaceAfterC1", "\xc2\xa0", "\xc2\xa0"},
        PrintableCase{"C1ControlSequenceIntroducer",
                      "A\xc2\x9b"
                      "2J",
                      "A\\xc2\\x9b2J"},
        PrintableCase{"C1First", "\xc2\x80", "\\xc2\\x80"},
        PrintableCase{"Latin1Byte", "f\xfcr", "f\\xfcr"},
        PrintableCase{"LoneContinuation",
                      "\x80"
                      "A",
                      "\\x80A"},
        PrintableCase{"CutSequenceAtEnd", "A\xe3\x82", "A\\xe3\\x82"},
        PrintableCase{"CutSequenceBeforeAscii",
                      "\xe3\x82"
                      "A",
                      "\\xe3\\x82A"},
        PrintableCase{"OverlongSlash", "\xc0\xaf", "\\xc0\\xaf"},
        PrintableCase{"OverlongThreeBytes", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        PrintableCase{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        PrintableCase{"BeyondUnicode", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        PrintableCase{"NoLeadByte", "\xff\xfe", "\\xff\\xfe"}),
    [](const testing::TestParamInfo<PrintableCase>& info) { return info.param.name; });

}  // namespace
