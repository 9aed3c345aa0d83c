#include "platform/lanvox/burst_spin.h"

#include <sched.h>

namespace orv::lanvox {

namespace {

bool spareProcessors() {
    static const bool spare = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 3;
    }();
    return spare;
}

} // namespace

std::chrono::microseconds clientAnswerSpin() {
    return spareProcessors() ? std::chrono::microseconds(100) : std::chrono::microseconds(0);
}

std::chrono::microseconds authenticatorAnswerSpin() {
    return spareProcessors() ? std::chrono::microseconds(500) : std::chrono::microseconds(0);
}

} // namespace orv::lanvox
