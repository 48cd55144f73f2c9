/*
 * Decides who gets in by the caller's address, by the Host name, and by a secret that is exchanged
 * for a random session token. TryLogin files the token in m_sessions, where HasSession later looks
 * for the one in the Cookie header. One mutex guards both maps; the ranges and the secret are
 * const and need no lock. A caller's failures stay counted until it logs in or is crowded out by
 * others.
 */
#include "web/web_access.h"

#include <algorithm>
#include <optional>
#include <random>

#include "platform/ip_address.h"

namespace {

constexpr auto kSessionLife = std::chrono::hours(12);
// So many sessions and failing callers are kept at most; the oldest go first.
constexpr std::size_t kMostSessions = 32;
constexpr std::size_t kMostFailingCallers = 256;
constexpr auto kFirstPause = std::chrono::milliseconds(500);
constexpr auto kLongestPause = std::chrono::seconds(30);

// The session token the Cookie header holds, or "".
std::string SessionToken(const std::string& cookies) {
    const std::string key = std::string(CWebAccess::kCookie) + "=";
    for (std::size_t at = cookies.find(key); at != std::string::npos;
         at = cookies.find(key, at + 1)) {
        // The match must begin a cookie: in "xorvendel_session=1" the key is found at 1, after an
        // x, so the search goes on.
        if (at == 0 || cookies[at - 1] == ' ' || cookies[at - 1] == ';') {
            const std::size_t begin = at + key.size();
            return cookies.substr(begin, cookies.find(';', begin) - begin);
        }
    }
    return {};
}

}  // namespace

bool NamesLoopback(const std::string& host) {
    // Without the port: [IPv6]:PORT, or NAME:PORT.
    std::string name = host.substr(0, host.rfind(':'));
    // An IPv6 address has colons of its own, so [::1]:80 is cut at the brackets, to ::1.
    if (!host.empty() && host.front() == '[') {
        name = host.substr(1, host.find(']') - 1);
    }
    const std::optional<IpAddress> address = IpAddress::Parse(name);
    return name == "localhost" || (address && address->IsLoopback());
}

bool EqualInConstantTime(const std::string& a, const std::string& b) {
    // Texts of unequal length differ from the start. The shorter one is then read as if padded
    // with zeros, and the loop runs to the end whatever it finds.
    unsigned difference = a.size() == b.size() ? 0 : 1;
    const std::size_t length = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < length; ++i) {
        const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
        const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
        difference |= x ^ y;
    }
    return difference == 0;
}

std::string RandomToken(std::size_t bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::random_device source;
    std::string token;
    for (std::size_t i = 0; i < bytes; ++i) {
        const auto byte = source() & 0xFF;
        token += kDigits[byte >> 4];
        token += kDigits[byte & 0xF];
    }
    return token;
}

bool CWebAccess::Allows(const std::string& address) const {
    const std::optional<IpAddress> caller = IpAddress::Parse(address);
    // Once ranges are given, an address that does not parse is refused.
    return m_allowed.empty() || (caller && std::any_of(m_allowed.begin(), m_allowed.end(),
                                                       [&](const AddressRange& range) {
                                                           return range.Contains(*caller);
                                                       }));
}

bool CWebAccess::HasSession(const std::string& cookies, Clock::time_point now) {
    const std::string token = SessionToken(cookies);
    const std::lock_guard lock(m_mutex);
    ForgetExpired(now);
    return !token.empty() && m_sessions.count(token) != 0;
}

CWebAccess::Login CWebAccess::TryLogin(const std::string& address, const std::string& attempt,
                                       std::string* pSession, Clock::duration* pWait,
                                       Clock::time_point now) {
    const std::lock_guard lock(m_mutex);
    ForgetExpired(now);
    Failures& failures = m_failures[address];
    // An attempt within the pause is neither compared nor counted, so even the right secret gets
    // kTooSoon. A new caller's nextAttempt is the clock's epoch, which holds nothing up.
    if (now < failures.nextAttempt) {
        *pWait = failures.nextAttempt - now;
        return Login::kTooSoon;
    }
    if (!EqualInConstantTime(attempt, m_secret)) {
        ++failures.count;
        // The pauses double from 0.5 s to 16 s at the sixth failure; from the seventh on, 64 * 0.5
        // s = 32 s is cut to 30 s. The limit of 6 keeps the shift in range however high the count
        // goes.
        const auto pause = kFirstPause * (1 << std::min(failures.count - 1, 6));
        failures.nextAttempt = now + std::min<Clock::duration>(pause, kLongestPause);
        if (m_failures.size() > kMostFailingCallers) {
            m_failures.erase(std::min_element(
                m_failures.begin(), m_failures.end(), [](const auto& a, const auto& b) {
                    return a.second.nextAttempt < b.second.nextAttempt;
                }));
        }
        return Login::kRefused;
    }
    m_failures.erase(address);
    // Room is made before the insert, so there are never more than 32. The earliest expiry goes,
    // which is the oldest login, as sessions all get the same life.
    if (m_sessions.size() >= kMostSessions) {
        m_sessions.erase(
            std::min_element(m_sessions.begin(), m_sessions.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; }));
    }
    *pSession = RandomToken(32);
    m_sessions[*pSession] = now + kSessionLife;
    return Login::kAccepted;
}

// The caller must hold m_mutex. The expiry is set at login and use does not extend it.
void CWebAccess::ForgetExpired(Clock::time_point now) {
    std::erase_if(m_sessions, [now](const auto& session) { return session.second <= now; });
}
