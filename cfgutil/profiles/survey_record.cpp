#include "cfgutil/profiles/survey_record.h"

#include "orvlib/OrvLib.h"

#include <algorithm>
#include <memory>

static_assert(OV_SURVEY_CAPACITY == kSurveyCapacity);

SurveyNetwork DecodeSurveyEntry(std::span<const std::uint8_t, kSurveyEntrySize> record) {
    return orv::survey::decode(record);
}

std::vector<SurveyNetwork> ReadSurvey(std::span<const std::byte> buffer, int count) {
    // The same bytes, as the byte reader takes them.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(buffer.data()),
                                              buffer.size());
    const std::size_t whole = bytes.size() / kSurveyEntrySize;
    // Clamped before the cast, because a negative count would become a huge size. A count of 5
    // with 120 bytes gives min(5, 2) = 2 records, and the last 20 bytes are ignored.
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
    // Only the flag is set; the key lengths stay 0 until a key is entered.
    if (NeedsWepKey(network))
        profile.flags |= kProfileWep;
    if (network.networkType & 1u)
        profile.flags |= kProfileInfrastructure;
    return profile;
}
