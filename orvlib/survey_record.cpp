/*
 * Packs one network and its signal into the fixed byte layout of a survey record, field by field
 * at named offsets, so the result does not depend on structure padding.
 */
#include "orvlib/survey_record.h"

#include <algorithm>

namespace orv::vadapter {

namespace {

constexpr std::size_t kTypeAt = 0;
constexpr std::size_t kSsidAt = 1;
constexpr std::size_t kSsidSize = 32;
constexpr std::size_t kBssidAt = 33;
constexpr std::size_t kSignalAt = 39;
constexpr std::size_t kChannelAt = 40;
constexpr std::size_t kPrivacyAt = 41;
constexpr std::size_t kRatesAt = 42;

} // namespace

SurveyRecord encodeSurveyRecord(const Network& network, int signal) {
    SurveyRecord record{}; // unused SSID bytes stay 0, which also terminates a short SSID
    record[kTypeAt] = network.type == NetworkType::AdHoc ? 0 : 1;
    // An SSID of the full 32 bytes leaves no room for a NUL, so a reader must stop at 32.
    const std::size_t ssidBytes = std::min(network.ssid.size(), kSsidSize);
    for (std::size_t i = 0; i < ssidBytes; ++i)
        record[kSsidAt + i] = static_cast<std::uint8_t>(network.ssid[i]);
    for (std::size_t i = 0; i < network.bssid.size(); ++i)
        record[kBssidAt + i] = network.bssid[i];
    // Limited before narrowing to a byte: 300 becomes 100, where the cast alone would give 44.
    record[kSignalAt] = static_cast<std::uint8_t>(std::clamp(signal, 0, 100));
    record[kChannelAt] = static_cast<std::uint8_t>(network.channel);
    record[kPrivacyAt] = network.privacy ? 1 : 0;
    for (std::size_t i = 0; i < network.rates.size(); ++i)
        record[kRatesAt + i] = network.rates[i];
    return record;
}

} // namespace orv::vadapter
