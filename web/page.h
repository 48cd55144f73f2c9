#pragma once
// The page itself: one HTML document with its style and script, built into the program. It
// fetches nothing from outside.

#include <string_view>

std::string_view PageHtml();
