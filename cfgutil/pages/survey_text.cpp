#include "cfgutil/pages/survey_text.h"

#include "platform/byte_io.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::uint8_t kBasicRate = 0x80;

struct RateName {
    std::uint8_t code;
    const char* label;
};

constexpr RateName kRateNames[] = {
    {2, "1M"}, {4, "2M"}, {11, "5.5M"}, {22, "11M"}, {44, "22M"},
};

void appendLabel(std::string& list, std::uint8_t code) {
    if (!list.empty())
        list += ',';
    list += RateLabel(code);
}

} // namespace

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

std::vector<SurveyNetwork> ReadSurvey(std::span<const std::uint8_t> buffer, int count) {
    const std::size_t whole = buffer.size() / kSurveyEntrySize;
    const std::size_t wanted = static_cast<std::size_t>(std::clamp(count, 0, kSurveyCapacity));
    const std::size_t n = std::min(wanted, whole);
    std::vector<SurveyNetwork> networks;
    networks.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        networks.push_back(
            DecodeSurveyEntry(buffer.subspan(i * kSurveyEntrySize).first<kSurveyEntrySize>()));
    return networks;
}

std::string_view RateLabel(std::uint8_t code) {
    for (const RateName& name : kRateNames)
        if (name.code == code)
            return name.label;
    return "Unknown";
}

std::string RatesText(std::span<const std::uint8_t, 8> rates) {
    std::string basic;
    std::string other;
    for (const std::uint8_t rate : rates) {
        if (rate == 0)
            continue;
        if (rate & kBasicRate)
            appendLabel(basic, static_cast<std::uint8_t>(rate & ~kBasicRate));
        else
            appendLabel(other, rate);
    }
    if (!basic.empty())
        basic += "(Basic)";
    if (!basic.empty() && !other.empty())
        return basic + "; " + other;
    return basic.empty() ? other : basic;
}

std::string BssidText(std::span<const std::uint8_t, 6> bssid) {
    std::string text;
    for (const std::uint8_t byte : bssid) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        if (!text.empty())
            text += '-';
        text += digits;
    }
    return text;
}

std::string SurveyTooltipText(const SurveyNetwork& network) {
    std::string text = "Type= ";
    text += network.networkType != 0 ? "Infrastructure" : "IBSS";
    text += "\nSsid= " + network.ssid;
    text += "\nBssid= " + BssidText(network.bssid);
    text += "\nSignal= " + std::to_string(network.signal) + "%";
    text += "\nChannel= " + std::to_string(network.channel);
    text += "\nPrivacy= ";
    text += (network.privacy & 1) ? "Yes" : "No";
    text += "\nSupported Rates= " + RatesText(network.rates);
    return text;
}
