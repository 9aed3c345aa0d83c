// What the radio measures over a link, derived from time so that every
// process computes the same figures: signal and quality with a small
// variation, the twelve statistics counters, and the rates in use.
#pragma once

#include "orvlib/association.h"

#include <array>
#include <cstdint>

namespace orv::vadapter {

// The counters in the order the adapter reports them.
enum Counter : std::size_t {
    kTxOk,
    kTxError,
    kTxRetry,
    kTxBeaconOk,
    kTxBeaconError,
    kRxOk,
    kRxPacketCount,
    kRxRetry,
    kRxCrcErrorShort,  // frames of 0 to 500 bytes
    kRxCrcErrorMedium, // 500 to 1000 bytes
    kRxCrcErrorLong,   // above 1000 bytes
    kRxIcvError,
    kCounterCount
};
using Counts = std::array<std::uint64_t, kCounterCount>;

// Frames counted over `durationMs` of the link as it is: traffic while
// associated (frames that fail to decrypt count as ICV errors when the WEP key
// is wrong), beacons of an ad hoc cell, nothing without a link.
Counts countsOver(const Link& link, std::int64_t durationMs);

// The counters at `now`: what was counted before runtime.countFrom and what
// the current link has counted since.
Counts countersAt(const Link& link, const Runtime& runtime, std::int64_t now);

// A value near `nominal` (within 3 points, 0 to 100) that changes once a second.
int varied(int nominal, const MacAddress& bssid, std::int64_t now, std::uint32_t salt);

struct Signal {
    int strength = 0;
    int quality = 0;
};
// Only a link with a peer has a signal.
Signal signalOf(const Link& link, std::int64_t now);

// The rates in use, as 802.11 rate codes (500 kb/s units, bit 7 basic): the
// joined network's, else the adapter's own; without automatic selection only
// the fixed rates remain. Unused bytes are 0.
std::array<std::uint8_t, 8> ratesInUse(const Settings& settings, const Link& link);

} // namespace orv::vadapter
