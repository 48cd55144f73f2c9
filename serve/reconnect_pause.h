#pragma once
// How long the server waits before it opens its line again. A missing serial device is looked
// for every quarter of a second. A connection out that fails, or that ends before it has lived
// a while or carried a request, is made again after a pause that doubles from a quarter of a
// second up to four seconds: a serial server that accepts and closes at once (ser2net's answer
// while its port is busy) is not redialled without rest. A connection that lived or served
// starts the count again.

#include <chrono>

class CReconnectPause {
public:
    using Clock = std::chrono::steady_clock;
    using Duration = std::chrono::milliseconds;

    static constexpr Duration kShortest{250};
    static constexpr Duration kLongest{4000};
    // A connection that lasted this long has lived a while.
    static constexpr Duration kLived{10000};

    // bGrows: the line is a connection out, whose pause grows.
    explicit CReconnectPause(bool bGrows) : m_bGrows(bGrows) {}

    // An attempt to open failed: the pause before the next.
    Duration AfterFailure();
    void Opened(Clock::time_point now);
    // The open line carried a request.
    void Served() { m_bServed = true; }
    // The open line went: the pause before the next attempt.
    Duration AfterEnd(Clock::time_point now);

private:
    const bool m_bGrows;
    Duration m_next = kShortest;
    Clock::time_point m_openedAt{};
    bool m_bServed = false;
};
