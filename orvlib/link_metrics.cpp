/*
 * Computes counters, signal and rates from the link, settings and time stamps passed in, with no
 * state kept between calls. countersAt adds to the stored base what countsOver finds for the
 * current link, and countsOver scales the table that trafficOf picks. signalOf gets both of its
 * figures from varied.
 */
#include "orvlib/link_metrics.h"

#include "orvlib/mix.h"

#include <algorithm>

namespace orv::vadapter {

namespace {

// Frames per ten seconds, per counter (the packet count is derived).
using Rates = std::array<std::uint64_t, kCounterCount>;
// Entries follow the order of Counter; the seventh stays 0 because countsOver fills it in. The
// undecryptable table splits the same 310 received frames into 25 good ones and 285 ICV errors.
constexpr Rates kInfrastructureTraffic{95, 1, 7, 0, 0, 310, 0, 6, 3, 1, 1, 0};
constexpr Rates kUndecryptableTraffic{95, 1, 7, 0, 0, 25, 0, 6, 3, 1, 1, 285};
constexpr Rates kAdHocTraffic{60, 1, 4, 50, 0, 120, 0, 3, 2, 1, 0, 0};
constexpr Rates kAdHocBeaconsOnly{0, 0, 0, 98, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr Rates kSilence{};

const Rates& trafficOf(const Link& link) {
    if (!link.joined())
        return kSilence;
    if (!link.mediaConnected)
        return kAdHocBeaconsOnly;
    if (link.state == LinkState::AdHoc)
        return kAdHocTraffic;
    return link.keyMatches ? kInfrastructureTraffic : kUndecryptableTraffic;
}

} // namespace

Counts countsOver(const Link& link, std::int64_t durationMs) {
    Counts counts{};
    // A clock set back can make the duration negative, which would become a huge count once
    // converted to unsigned.
    if (durationMs <= 0)
        return counts;
    const Rates& rates = trafficOf(link);
    const auto ms = static_cast<std::uint64_t>(durationMs);
    // Multiplying before dividing keeps short spans from vanishing: 2500 ms at 310 frames gives
    // 775000 / 10000, cut to 77.
    for (std::size_t i = 0; i < kCounterCount; ++i)
        counts[i] = ms * rates[i] / 10000;
    // Every frame received is counted, good or bad.
    counts[kRxPacketCount] = counts[kRxOk] + counts[kRxCrcErrorShort] + counts[kRxCrcErrorMedium] +
                             counts[kRxCrcErrorLong] + counts[kRxIcvError];
    return counts;
}

Counts countersAt(const Link& link, const Runtime& runtime, std::int64_t now) {
    Counts counts = runtime.counterBase;
    if (!link.joined())
        return counts;
    // The later stamp wins, so time before countFrom, already held in counterBase, is not counted
    // twice.
    const std::int64_t from = std::max(link.since, runtime.countFrom);
    const Counts current = countsOver(link, now - from);
    for (std::size_t i = 0; i < kCounterCount; ++i)
        counts[i] += current[i];
    return counts;
}

int varied(int nominal, const MacAddress& bssid, std::int64_t now, std::uint32_t salt) {
    const auto second = static_cast<std::uint64_t>(now / 1000);
    // The remainder of 0 to 6 less 3 gives -3 to 3; the clamp then holds a nominal 99 with offset
    // 3 at 100.
    const int offset = static_cast<int>(mix(seedOf(salt, bssid) ^ mix(second)) % 7) - 3;
    return std::clamp(nominal + offset, 0, 100);
}

Signal signalOf(const Link& link, std::int64_t now) {
    if (!link.joined() || !link.mediaConnected || !link.network)
        return {};
    // Different salts let strength and quality vary apart from each other within the same second.
    return {varied(link.network->signal, link.bssid, now, 1),
            varied(link.network->quality, link.bssid, now, 2)};
}

std::array<std::uint8_t, 8> ratesInUse(const Settings& settings, const Link& link) {
    static constexpr std::array<std::uint8_t, 8> kOwnRates{0x82, 0x84, 0x0B, 0x16, 0, 0, 0, 0};
    const auto& offered = link.network && link.joined() ? link.network->rates : kOwnRates;
    std::array<std::uint8_t, 8> rates{};
    std::size_t used = 0;
    for (std::uint8_t rate : offered) {
        // Bit 7 is dropped only for the comparison: 0x82 is looked up as 2 but stored as 0x82.
        const std::uint8_t code = rate & 0x7F;
        if (code == 0)
            continue;
        if (!settings.automaticRates &&
            std::find(settings.fixedRates.begin(), settings.fixedRates.end(), code) ==
                settings.fixedRates.end())
            continue;
        rates[used++] = rate;
    }
    return rates;
}

} // namespace orv::vadapter
