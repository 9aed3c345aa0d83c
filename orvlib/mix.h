// The virtual adapter's deterministic variation: every process derives the
// same "random" BSSIDs and signal wobble from the same inputs.
#pragma once

#include "orvlib/scenario.h"

#include <cstdint>

namespace orv::vadapter {

// splitmix64's finaliser: every input bit moves every output bit.
inline std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A seed made of `start` followed by the six bytes of an address.
inline std::uint64_t seedOf(std::uint64_t start, const MacAddress& address) {
    std::uint64_t seed = start;
    for (const std::uint8_t b : address)
        seed = seed << 8 | b;
    return seed;
}

} // namespace orv::vadapter
