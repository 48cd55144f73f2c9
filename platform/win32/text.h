#pragma once
// Names cross the Windows system calls as UTF-16 and live inside the program as UTF-8.

#include <string>

// Empty when the text is not valid UTF-8.
std::wstring Utf8ToWide(const std::string& text);
// Empty when the text is not valid UTF-16.
std::string WideToUtf8(const std::wstring& text);
