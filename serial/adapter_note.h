#pragma once
// What a slow USB adapter costs, in words said once when a port opens: the adapter, its latency
// timer, what the timer may add to an image at the line's rate, and the steps to set 1 ms.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/adapter_latency.h"

// A timer longer than this is worth the user's while to shorten.
inline constexpr int kSlowAdapterMs = 2;

// The note for the adapter at the rate in bit/s; empty when the device has no latency timer or
// one of at most kSlowAdapterMs.
std::string SlowAdapterNote(const std::optional<AdapterLatency>& latency, std::int32_t nRate);
