#pragma once
// The process's standard input, output and error: kept open, so that nothing the program opens
// later (a serial device, a socket) takes their place and gets the program's words; and output
// written past the C library's buffers, so that a thread waiting on an output nobody reads holds
// no lock the rest of the program needs.

#include <string_view>

// Opens each of standard input, output and error that was closed at start to the null device.
// Call it first thing in main. False when the null device cannot be opened.
bool OpenMissingStandardStreams();

// Writes all the bytes to standard output, waiting as long as it does; what it refuses is lost.
void WriteStandardOutput(std::string_view bytes);
