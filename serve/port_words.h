#pragma once
// What a user reads about serial ports in the words of the system the program runs on: how
// --port names one, and what to do about one that does not open. Both systems' words are kept
// in one table, so either can be checked on any machine; the server asks for kBuildSystem's.

#include <cstddef>
#include <cstdint>

#include "platform/build_system.h"

struct PortOptionWords {
    const char* typeName;
    const char* help;
};

// The --port option's value and help line. The help fits beside the help's 30-column option
// column on an 80-column terminal.
constexpr std::size_t kLongestPortHelp = 50;
PortOptionWords PortOptionWordsFor(System system);

// The string id of the advice for a serial port that failed to open with the error code; 0 when
// there is none.
int PortFailureFix(System system, std::uint32_t code);

// Whether a port that failed to open may open by itself: a refusal that lasts is shown at once;
// one that may settle (a device udev is still setting up) is tried again quietly for a moment;
// one that does not settle then needs a new start of the process (a sandbox decides which
// devices it may open when it starts).
enum class PortRefusal { kLasting, kMaySettle, kMaySettleOrNeedsStart };
PortRefusal PortFailureRefusal(System system, std::uint32_t code);
