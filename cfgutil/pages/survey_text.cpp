/*
 * Builds the display text for one surveyed network and keeps no state between calls.
 * SurveyTooltipText assembles the lines and leaves the byte arrays to BssidText and RatesText.
 * RatesText sorts the rate bytes into two lists, and appendLabel adds each name, which RateLabel
 * looks up.
 */
#include "cfgutil/pages/survey_text.h"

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
        // Bit 7 is only a marker, so it is masked off before the lookup: 0x8B becomes 11, "5.5M".
        // A byte of 0x80 is not skipped as zero; its code 0 gives "Unknown".
        if (rate & kBasicRate)
            appendLabel(basic, static_cast<std::uint8_t>(rate & ~kBasicRate));
        else
            appendLabel(other, rate);
    }
    if (!basic.empty())
        basic += "(Basic)";
    if (!basic.empty() && !other.empty())
        return basic + "; " + other;
    // At most one list has entries here; eight zero bytes give an empty string.
    return basic.empty() ? other : basic;
}

std::string BssidText(std::span<const std::uint8_t, 6> bssid) {
    std::string text;
    for (const std::uint8_t byte : bssid) {
        // Two hex digits and the NUL, enough for any byte value.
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
    text += NeedsWepKey(network) ? "Yes" : "No";
    text += "\nSupported Rates= " + RatesText(network.rates);
    return text;
}
