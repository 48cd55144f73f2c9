#pragma once
// Every text the program shows, looked up by its number (see resource.h). Both front ends, the
// window and the headless server, take their words from here.

#include <cstdio>
#include <string>

// The text of string nID; empty for a number the table does not hold.
std::string LoadString(int nID);

// String nID used as a printf format with the given arguments ("%s" takes UTF-8 text).
template <typename... Args>
std::string FormatString(int nID, Args... args) {
    const std::string format = LoadString(nID);
    const int length = std::snprintf(nullptr, 0, format.c_str(), args...);
    if (length <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format.c_str(), args...);
    text.resize(static_cast<std::size_t>(length));
    return text;
}
