#pragma once
// The listing of a directory as the engine sends it over an in-memory line, to compare with
// what crosses a real line.

#include <cstdint>
#include <vector>

#include "platform/working_directory.h"

// Every byte of the listing, end pair included; empty when the exchange did not complete.
std::vector<std::uint8_t> ListingOverMemory(WorkingDirectory* directory);
