/*
 * Answers Open with null and a reason written through whyNot, which must not be null.
 */
#include "tests/dialog/line_end.h"

std::unique_ptr<LineEnd> LineEnd::Open(int, std::string* whyNot) {
    *whyNot =
        "a real line here is a pseudo-terminal, which only the Linux side can make (under Wine "
        "COM1 is one only for the native Wine tests); the native build runs this test";
    return nullptr;
}
