#pragma once
// A wake-up for a consumer that sleeps until its stop is requested, run by the thread that
// requests it. A std::stop_callback registered for one wait alone will not do: letting it go
// while its stop is running it waits for that run to end, and the C++ run-time that mingw-w64
// builds with (GCC 12, without futexes) can lose the wake-up that ends this wait, so that the
// consumer hangs for good. The wake therefore stays registered for as long as the consumer comes
// with the same stop, and is let go only when it comes with another (the next job's), by when
// the old stop, if it was requested, has finished running it.

#include <functional>
#include <optional>
#include <stop_token>

class CStopWake {
public:
    explicit CStopWake(std::function<void()> wake) : m_wake(std::move(wake)) {}

    // Runs the wake once `stop` is requested, at once when it has been. For the one consumer,
    // before each wait; the request of a stop it moves on from has returned.
    void Watch(const std::stop_token& stop);

private:
    using Callback = std::stop_callback<std::function<void()>>;

    std::function<void()> m_wake;
    std::stop_token m_watched;
    std::optional<Callback> m_callback;
};
