// Waiting in tests for something another thread or process does: a bound
// that a slow build stretches, and a poll until a condition holds.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace orv::test {

// A bound for waiting on programs, stretched by ORV_TEST_SLOWDOWN (the
// sanitizer build sets 4: its programs run several times slower).
inline std::chrono::milliseconds scaled(std::chrono::milliseconds bound) {
    const char* factor = std::getenv("ORV_TEST_SLOWDOWN");
    const int times = factor ? std::max(1, std::atoi(factor)) : 1;
    return bound * times;
}

// Whether the condition comes true within the bound (scaled), looking every `poll`.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(20),
                std::chrono::milliseconds poll = std::chrono::milliseconds(100)) {
    const auto deadline = std::chrono::steady_clock::now() + scaled(bound);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(poll);
    }
    return false;
}

} // namespace orv::test
