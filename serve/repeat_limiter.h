#pragma once
// Keeps a noisy or refused caller from writing one log line per byte or per call: the same line
// shows at most kShownPerPeriod times in a period of kPeriod that begins when it first shows;
// further copies in that period are held back and counted, and when the period ends one line
// says how many there were. The next copy after that begins a new period.

#include <chrono>
#include <map>
#include <string>
#include <vector>

class CRepeatLimiter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kShownPerPeriod = 3;
    static constexpr std::chrono::seconds kPeriod{10};

    // The lines to print for `line` at `now`: the counts of periods that have ended, then the
    // line itself unless it is held back.
    std::vector<std::string> Offer(const std::string& line, Clock::time_point now);
    // The counts of the periods that have ended by `now`, in the order the periods began; they
    // are said once. Clock::time_point::max() ends every period.
    std::vector<std::string> Due(Clock::time_point now);
    // When the next period that holds a count ends; max() when none does.
    Clock::time_point NextDue() const;

private:
    struct Period {
        Clock::time_point start;
        int shown = 0;
        int held = 0;
    };

    std::map<std::string, Period> m_periods;  // by line, while their period lasts
};
