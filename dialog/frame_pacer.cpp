/*
 * Decides how long a caller must wait before drawing, from the time of the last Drew and the
 * length of one frame.
 */
#include "dialog/frame_pacer.h"

#include <chrono>

namespace {

std::int64_t SteadyMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

CFramePacer::CFramePacer() : m_clock(SteadyMicroseconds), m_nFrameUs(0), m_nLastFrameUs(0) {
    SetFrameRate(kDefaultRate);
}

// Belongs before the first Drew: a stored time is compared with the current clock's.
void CFramePacer::SetClock(Clock clock) {
    m_clock = std::move(clock);
}

void CFramePacer::SetFrameRate(double framesPerSecond) {
    const double rate = framesPerSecond > 0 ? framesPerSecond : kDefaultRate;
    m_nFrameUs = static_cast<std::int64_t>(1e6 / rate);
}

int CFramePacer::WaitBeforeFrame() const {
    if (!m_bDrawn) {
        return 0;
    }
    // At 60 frames a second a frame lasts 16,666 µs; 10,000 µs after the last, 6,666 remain,
    // returned as 7 ms.
    const std::int64_t nLeftUs = m_nLastFrameUs + m_nFrameUs - m_clock();
    // Rounded up, so that the frame it waits for is surely due when the wait ends.
    return nLeftUs <= 0 ? 0 : static_cast<int>((nLeftUs + 999) / 1000);
}

void CFramePacer::Drew() {
    m_nLastFrameUs = m_clock();
    m_bDrawn = true;
}
