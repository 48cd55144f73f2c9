#pragma once
// Paces the drawing of what changes many times a second (the bars during a transfer) to at most
// one frame per refresh of the screen: a change that comes sooner waits for the next frame, and
// only the latest of several waiting changes is drawn.

#include <cstdint>
#include <functional>

class CFramePacer {
public:
    // Reads a steady time in microseconds.
    using Clock = std::function<std::int64_t()>;
    static constexpr double kDefaultRate = 60.0;

    CFramePacer();

    void SetClock(Clock clock);
    // The screen's refresh rate in frames per second; a rate the system does not know (0 or less)
    // is taken as the common 60.
    void SetFrameRate(double framesPerSecond);
    // The milliseconds until the next frame may be drawn, 0 when one may be drawn now.
    int WaitBeforeFrame() const;
    // A frame has been drawn now.
    void Drew();

private:
    Clock m_clock;
    std::int64_t m_nFrameUs;
    std::int64_t m_nLastFrameUs;
    bool m_bDrawn = false;
};
