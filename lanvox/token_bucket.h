// A token bucket: what a connection may still do at once (at most `burst`),
// refilled by `perSecond` tokens a second as time passes.
#pragma once

#include <algorithm>
#include <chrono>

namespace orv::lanvox {

class TokenBucket {
public:
    using Clock = std::chrono::steady_clock;

    TokenBucket(double perSecond, double burst)
        : m_perSecond(perSecond), m_burst(burst), m_tokens(burst), m_countedAt(Clock::now()) {}

    // Whether a token is there now.
    bool ready(Clock::time_point now) {
        refill(now);
        return m_tokens >= 1;
    }

    // Takes a token; false (and nothing taken) when there is none.
    bool take(Clock::time_point now) {
        if (!ready(now))
            return false;
        m_tokens -= 1;
        return true;
    }

    // When `count` tokens (at most the burst) will be there.
    Clock::time_point whenHolding(double count) const {
        const double missing = std::min(count, m_burst) - m_tokens;
        if (missing <= 0)
            return m_countedAt;
        return m_countedAt + std::chrono::ceil<Clock::duration>(
                                 std::chrono::duration<double>(missing / m_perSecond));
    }

private:
    void refill(Clock::time_point now) {
        if (now <= m_countedAt)
            return;
        m_tokens = std::min(m_burst, m_tokens + m_perSecond *
                                                    std::chrono::duration<double>(now - m_countedAt)
                                                        .count());
        m_countedAt = now;
    }

    double m_perSecond;
    double m_burst;
    double m_tokens;
    Clock::time_point m_countedAt;
};

} // namespace orv::lanvox
