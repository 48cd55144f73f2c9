/*
 * Converts text between UTF-8 and UTF-16 in two passes, one to measure and one to fill; an empty
 * result means either empty input or failure.
 */
#include "platform/win32/text.h"

#include <windows.h>

std::wstring Utf8ToWide(const std::string& text) {
    // The system call fails on a length of zero, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    // Passing the size keeps a terminator out of the count: "COM3" measures 4, not 5.
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (length == 0 || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size,
                                           wide.data(), length) != length) {
        return {};
    }
    return wide;
}

std::string WideToUtf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    // With this flag an unpaired surrogate gives 0 instead of a replacement character.
    const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size,
                                           nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    if (length == 0 || WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size,
                                           narrow.data(), length, nullptr, nullptr) != length) {
        return {};
    }
    return narrow;
}
