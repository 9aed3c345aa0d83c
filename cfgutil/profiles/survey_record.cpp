#include "cfgutil/profiles/survey_record.h"

#include "orvlib/OrvLib.h"
#include "platform/foundation/byte_io.h"

#include <algorithm>
#include <memory>

static_assert(sizeof(SiteSurveyEntry) == kSurveyEntrySize);
static_assert(OV_SURVEY_CAPACITY == kSurveyCapacity);

SurveyNetwork DecodeSurveyEntry(std::span<const std::uint8_t, kSurveyEntrySize> record) {
    orv::ByteReader in(record);
    SurveyNetwork network;
    network.networkType = in.u8();
    // The field need not hold a terminator: 32 bytes at most, up to the first NUL.
    const auto ssid = in.bytes(kSurveySsidField);
    const auto end = std::find(ssid.begin(), ssid.end(), std::uint8_t{0});
    network.ssid.assign(ssid.begin(), end);
    const auto bssid = in.bytes(network.bssid.size());
    std::copy(bssid.begin(), bssid.end(), network.bssid.begin());
    network.signal = in.u8();
    network.channel = in.u8();
    network.privacy = in.u8();
    const auto rates = in.bytes(network.rates.size());
    std::copy(rates.begin(), rates.end(), network.rates.begin());
    return network;
}

std::vector<SurveyNetwork> ReadSurvey(std::span<const std::byte> buffer, int count) {
    // The same bytes, as the byte reader takes them.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(buffer.data()),
                                              buffer.size());
    const std::size_t whole = bytes.size() / kSurveyEntrySize;
    const std::size_t wanted = static_cast<std::size_t>(std::clamp(count, 0, kSurveyCapacity));
    const std::size_t n = std::min(wanted, whole);
    std::vector<SurveyNetwork> networks;
    networks.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        networks.push_back(
            DecodeSurveyEntry(bytes.subspan(i * kSurveyEntrySize).first<kSurveyEntrySize>()));
    return networks;
}

std::vector<SurveyNetwork> SurveyNetworks() {
    auto table = std::make_unique<std::array<SiteSurveyEntry, OV_SURVEY_CAPACITY>>();
    const int count = OV_SiteSurvey(table->data());
    return ReadSurvey(std::as_bytes(std::span(*table)), count);
}

bool NeedsWepKey(const SurveyNetwork& network) {
    return (network.privacy & 1u) != 0;
}

WirelessProfile ProfileForNetwork(const SurveyNetwork& network) {
    WirelessProfile profile; // every byte zero
    profile.SetSsid(network.ssid);
    if (NeedsWepKey(network))
        profile.flags |= kProfileWep;
    if (network.networkType & 1u)
        profile.flags |= kProfileInfrastructure;
    return profile;
}
