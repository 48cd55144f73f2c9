#pragma once
// Opens a serial device for the emulator's end of a real line: raw binary mode, 8 data bits,
// no parity, one stop bit, no flow control.

#include <optional>
#include <string>

#include "platform/posix/file_descriptor.h"

// Opens the device; with a rate above 0 also sets that line speed, which must be one the
// terminal interface names (9600, 19200, 115200, ...). On failure says why in *error.
std::optional<CFileDescriptor> OpenSerialDevice(const std::string& path, int rate,
                                                std::string* error);
