#pragma once
// Numbers typed by the user are read the way the C library's atol reads them: leading blanks,
// an optional sign, then decimal digits up to the first other character. Text without leading
// digits reads as 0. Nothing is ever rejected.

#include <cstdint>
#include <string>

// The value, held to the 32-bit range so that it always prints back with "%d".
std::int32_t ReadLeadingNumber(const std::string& text);
