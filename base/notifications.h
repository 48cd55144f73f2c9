#pragma once
// The messages through which the engine's worker and the serial reader report to the window.
// Any thread may post; posting never waits; the window handles each message once, on its own
// thread, in the order its thread posted it.

#include <cstdint>
#include <string>

constexpr std::uint32_t WM_USER = 0x0400;

constexpr std::uint32_t WM_ENGINE_CANT_OPEN = WM_USER + 1;     // lParam 0
constexpr std::uint32_t WM_ENGINE_NOT_IMAGE = WM_USER + 2;     // lParam 0
constexpr std::uint32_t WM_ENGINE_PROGRESS = WM_USER + 3;      // progress value 0..559
constexpr std::uint32_t WM_ENGINE_SEND_DONE = WM_USER + 4;     // address of the summary
constexpr std::uint32_t WM_ENGINE_BAD_CRC = WM_USER + 5;       // sector number 0..559
constexpr std::uint32_t WM_ENGINE_RECEIVING = WM_USER + 6;     // address of the file name
constexpr std::uint32_t WM_ENGINE_FILE_EXISTS = WM_USER + 7;   // lParam 0
constexpr std::uint32_t WM_ENGINE_DISK_FULL = WM_USER + 8;     // lParam 0
constexpr std::uint32_t WM_ENGINE_RECEIVE_DONE = WM_USER + 9;  // address of the summary
constexpr std::uint32_t WM_ENGINE_BAD_HEADER = WM_USER + 10;   // lParam 0
constexpr std::uint32_t WM_ENGINE_SENDING = WM_USER + 11;      // address of the file name
// Posted by the worker after a job has returned and the job slot is clear again: the command
// dispatch runs once more, so a command that came in while the job was finishing is answered.
constexpr std::uint32_t WM_ENGINE_JOB_ENDED = WM_USER + 12;  // lParam 0
constexpr std::uint32_t WM_SERIAL_DATA = WM_USER + 100;      // bytes the last read queued
// Posted by the serial reader, once per Open, when the device reports a hang-up or an I/O
// error while connected (an adapter pulled out, the far end closed). The port stays open and
// its reader idle until Close; the owner ends a waiting job as Reset does, then tells the user
// with string IDS_LINE_GONE.
constexpr std::uint32_t WM_SERIAL_LINE_GONE = WM_USER + 101;  // lParam 0
// Posted by the owner's own record of a network line's events (a caller, a refusal, a telnet
// setting that does not match), once per event, from the thread that noticed it.
constexpr std::uint32_t WM_NETWORK_EVENT = WM_USER + 102;  // lParam 0

// Where notifications go. The window realises it; tests record what is posted.
class NotifyTarget {
public:
    virtual ~NotifyTarget() = default;
    // Queues one message for the window's thread and returns at once.
    virtual void Post(std::uint32_t msg, std::uintptr_t lParam) = 0;
};

// Posts to a target that may be null (then nothing is posted).
inline void PostNotification(NotifyTarget* target, std::uint32_t msg, std::uintptr_t lParam) {
    if (target != nullptr) {
        target->Post(msg, lParam);
    }
}

// The text a notification carries by address (a file name, a summary), copied at once, as it is
// shown: a byte that would not print stands as an escape (see printable_text.h).
std::string NotifiedText(std::uintptr_t lParam);

// The message's name ("WM_ENGINE_PROGRESS"), for test and trace output.
const char* NotificationName(std::uint32_t msg);
