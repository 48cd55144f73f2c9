/*
 * Keeps one period per distinct line in a map: a line is passed or counted on arrival, and its
 * period is erased once it ends, giving a count line if copies were held.
 */
#include "serve/repeat_limiter.h"

#include <algorithm>

#include "base/resource.h"
#include "base/string_table.h"

std::vector<std::string> CRepeatLimiter::Offer(const std::string& line, Clock::time_point now) {
    // Ended periods go first, so a line whose own period has just run out starts a fresh one
    // below.
    std::vector<std::string> lines = Due(now);
    Period& period = m_periods.try_emplace(line, Period{now}).first->second;
    if (period.shown < kShownPerPeriod) {
        ++period.shown;
        lines.push_back(line);
    } else {
        ++period.held;
    }
    return lines;
}

std::vector<std::string> CRepeatLimiter::Due(Clock::time_point now) {
    std::vector<std::pair<Clock::time_point, std::string>> ended;
    for (auto it = m_periods.begin(); it != m_periods.end();) {
        const Period& period = it->second;
        if (now != Clock::time_point::max() && now - period.start < kPeriod) {
            ++it;
            continue;
        }
        if (period.held == 1) {
            ended.emplace_back(period.start,
                               FormatString(IDS_LINE_REPEATED_ONCE, it->first.c_str()));
        } else if (period.held > 1) {
            ended.emplace_back(period.start,
                               FormatString(IDS_LINE_REPEATED, it->first.c_str(), period.held));
        }
        it = m_periods.erase(it);
    }
    // The map is ordered by text, so the counts are sorted by start; periods with the same start
    // stay in text order.
    std::stable_sort(ended.begin(), ended.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> lines;
    for (auto& [start, text] : ended) {
        lines.push_back(std::move(text));
    }
    return lines;
}

CRepeatLimiter::Clock::time_point CRepeatLimiter::NextDue() const {
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [line, period] : m_periods) {
        // A period with nothing held needs no wake-up; the next Due after its end erases it
        // silently.
        if (period.held > 0) {
            next = std::min(next, period.start + kPeriod);
        }
    }
    return next;
}
