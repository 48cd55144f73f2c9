/*
 * Turns the parts of a notification into text: an address it carries into a printable copy, and a
 * message number into the name of its constant.
 */
#include "base/notifications.h"

#include "base/printable_text.h"

std::string NotifiedText(std::uintptr_t lParam) {
    // A non-zero lParam must be the address of a NUL-terminated string that stays alive during
    // this call; the result no longer depends on it. Zero gives an empty text instead of a read
    // through null.
    return lParam == 0 ? std::string() : PrintableText(reinterpret_cast<const char*>(lParam));
}

const char* NotificationName(std::uint32_t msg) {
    // The names are literals, so callers may keep the pointer and must not free it. A message
    // without a case here gets the default text.
    switch (msg) {
        case WM_ENGINE_CANT_OPEN:
            return "WM_ENGINE_CANT_OPEN";
        case WM_ENGINE_NOT_IMAGE:
            return "WM_ENGINE_NOT_IMAGE";
        case WM_ENGINE_PROGRESS:
            return "WM_ENGINE_PROGRESS";
        case WM_ENGINE_SEND_DONE:
            return "WM_ENGINE_SEND_DONE";
        case WM_ENGINE_BAD_CRC:
            return "WM_ENGINE_BAD_CRC";
        case WM_ENGINE_RECEIVING:
            return "WM_ENGINE_RECEIVING";
        case WM_ENGINE_FILE_EXISTS:
            return "WM_ENGINE_FILE_EXISTS";
        case WM_ENGINE_DISK_FULL:
            return "WM_ENGINE_DISK_FULL";
        case WM_ENGINE_RECEIVE_DONE:
            return "WM_ENGINE_RECEIVE_DONE";
        case WM_ENGINE_BAD_HEADER:
            return "WM_ENGINE_BAD_HEADER";
        case WM_ENGINE_SENDING:
            return "WM_ENGINE_SENDING";
        case WM_ENGINE_JOB_ENDED:
            return "WM_ENGINE_JOB_ENDED";
        case WM_SERIAL_DATA:
            return "WM_SERIAL_DATA";
        case WM_SERIAL_LINE_GONE:
            return "WM_SERIAL_LINE_GONE";
        case WM_NETWORK_EVENT:
            return "WM_NETWORK_EVENT";
        default:
            return "unknown notification";
    }
}
