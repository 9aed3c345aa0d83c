#include "platform/lanvox/burst_spin.h"

#include <sched.h>

namespace orv::lanvox {

namespace {

// The processors this process may run on, counted once.
int processors() {
    static const int count = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    }();
    return count;
}

} // namespace

std::chrono::microseconds clientAnswerSpin() {
    return processors() > 2 ? std::chrono::microseconds(100) : std::chrono::microseconds(0);
}

std::chrono::microseconds authenticatorAnswerSpin() {
    return processors() > 3 ? std::chrono::microseconds(500) : std::chrono::microseconds(0);
}

} // namespace orv::lanvox
