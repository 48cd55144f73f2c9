#pragma once
// Who may use the page: callers from the allowed ranges, and beyond loopback only those that
// gave the secret, who then hold a session cookie. The secret is compared in constant time, and
// each caller's failed attempts make it wait longer before the next one is weighed.

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "net/address_range.h"

// True when both texts are equal; the time taken depends on their lengths alone.
bool EqualInConstantTime(const std::string& a, const std::string& b);

// Whether a Host header names this machine by a loopback address or "localhost". A page on
// loopback asks for no secret, so it answers to no other name: a site that makes its own name
// point at 127.0.0.1 (DNS rebinding) gets nothing from it.
bool NamesLoopback(const std::string& host);

// `bytes` bytes from the system's random source, as hexadecimal digits.
std::string RandomToken(std::size_t bytes);

class CWebAccess {
public:
    using Clock = std::chrono::steady_clock;

    // The name of the session cookie.
    static constexpr const char* kCookie = "orvendel_session";

    // An empty secret: none is asked for (the page listens on loopback alone).
    CWebAccess(std::vector<AddressRange> allowed, std::string secret)
        : m_allowed(std::move(allowed)), m_secret(std::move(secret)) {}

    // No range given lets every address in.
    bool Allows(const std::string& address) const;
    bool NeedsSecret() const { return !m_secret.empty(); }
    // Whether the request's Cookie header holds a live session.
    bool HasSession(const std::string& cookies, Clock::time_point now = Clock::now());

    enum class Login { kAccepted, kRefused, kTooSoon };
    // Weighs an attempt from the address; when accepted, *pSession is the new session's token.
    // kTooSoon: the caller's last failure is too recent, and *pWait says how long is left.
    Login TryLogin(const std::string& address, const std::string& attempt, std::string* pSession,
                   Clock::duration* pWait, Clock::time_point now = Clock::now());

private:
    struct Failures {
        int count = 0;
        Clock::time_point nextAttempt{};
    };
    void ForgetExpired(Clock::time_point now);

    const std::vector<AddressRange> m_allowed;
    const std::string m_secret;
    std::mutex m_mutex;
    std::map<std::string, Clock::time_point> m_sessions;  // token: when it expires
    std::map<std::string, Failures> m_failures;           // by the caller's address
};
