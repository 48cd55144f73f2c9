#include "serial/adapter_note.h"

#include <cstdio>

#include "base/protocol.h"

std::string SlowAdapterNote(const std::optional<AdapterLatency>& latency, std::int32_t nRate) {
    if (!latency || latency->nMilliseconds <= kSlowAdapterMs || nRate <= 0) {
        return {};
    }
    // Every packet waits once for a byte from the other side (its ACK, or its own last byte),
    // which the adapter may hold back for its whole timer.
    const double extraSeconds = protocol::kImageSectors * latency->nMilliseconds / 1000.0;
    const double lineSeconds = protocol::kImageBytes * 10.0 / nRate;
    char costs[160];
    std::snprintf(costs, sizeof costs,
                  " holds received bytes up to %d ms (its latency timer): an image may take up "
                  "to %.1f s longer than its %.1f s at %d bit/s. ",
                  latency->nMilliseconds, extraSeconds, lineSeconds, nRate);
    return latency->adapter + costs + LowLatencySteps();
}
