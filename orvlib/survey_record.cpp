/*
 * Fills a survey entry from a scenario network and a separately supplied signal, then has
 * survey::encode lay out the bytes.
 */
#include "orvlib/survey_record.h"

#include <algorithm>

namespace orv::vadapter {

survey::Record encodeSurveyRecord(const Network& network, int signal) {
    survey::Entry entry;
    entry.networkType = network.type == NetworkType::AdHoc ? 0 : 1;
    entry.ssid = network.ssid;
    std::copy(network.bssid.begin(), network.bssid.end(), entry.bssid.begin());
    // Clamped before narrowing: 300 becomes 100, not 44.
    entry.signal = static_cast<std::uint8_t>(std::clamp(signal, 0, 100));
    entry.channel = static_cast<std::uint8_t>(network.channel);
    entry.privacy = network.privacy ? 1 : 0;
    entry.rates = network.rates;
    return survey::encode(entry);
}

} // namespace orv::vadapter
