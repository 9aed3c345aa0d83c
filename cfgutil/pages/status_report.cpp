/*
 * Turns one round of adapter queries into a StatusReport of finished display texts. ReadStatus
 * makes the library calls, passes the raw answers through small conversion functions and stores
 * the texts by StatusRowIndex; the converters keep no state between calls. Output variables start
 * with values that convert to a harmless text, in case a call leaves them unwritten. The withheld
 * check sits after the calls for the rows and before the signal call, since it overrules both the
 * texts and the association.
 */
#include "cfgutil/pages/status_report.h"

#include "cfgutil/pages/adapter_library.h"
#include "cfgutil/pages/channel_plans.h"
#include "cfgutil/profiles/refused_change.h"
#include "orvlib/OrvLib.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// The order must equal StatusRowIndex, as rows are found by position: the empty entry is number 12
// counted from 0, kStatusSpacer. The size is fixed, so an omitted entry would leave null pointers
// at the end, which the status list's constructor dereferences.
const std::array<StatusRow, kStatusRowCount> kStatusRows = {{
    {"Manufacturer", "Orventa"},
    {"NDIS Driver Version", ""},
    {"Using Short Radio Headers", ""},
    {"WEP Status", ""},
    {"Authentication Type", ""},
    {"Channel Set", ""},
    {"MAC Address", ""},
    {"1 Mbps Data Rate", ""},
    {"2 Mbps Data Rate", ""},
    {"5.5 Mbps Data Rate", ""},
    {"11 Mbps Data Rate", ""},
    {"Channel (Frequency)", ""},
    {"", ""},
    {"Status", ""},
    {"SSID", ""},
    {"Network Type", ""},
    {"Power Save Mode", ""},
    {"Associated AP MAC", ""},
    {"Associated AP IP", ""},
    {"Up Time (hh:mm:ss)", ""},
}};

namespace {

// The rows that do not come from the adapter's settings or run-time state:
// the manufacturer, the driver version, the station's own address and the spacer.
constexpr std::array<bool, kStatusRowCount> kStatusRowKnownWhenWithheld = [] {
    // Starts all false, so a row added later reads as unknown when withheld unless it is listed
    // here.
    std::array<bool, kStatusRowCount> known{};
    for (const int row :
         {kStatusManufacturer, kStatusDriverVersion, kStatusMacAddress, kStatusSpacer})
        known[static_cast<std::size_t>(row)] = true;
    return known;
}();

} // namespace

std::string UpTimeText(std::uint32_t tenths) {
    // Unsigned all the way: the largest up time is 119304:38:49.
    const unsigned hours = tenths / 36000u;
    const unsigned minutes = (tenths / 600u) % 60u;
    const unsigned seconds = (tenths / 10u) % 60u;
    char text[32];
    // %2u pads with a space, which the replace below turns into a zero: 37230 tenths gives 1, 2
    // and 3, first "1: 2: 3", then "1:02:03". Hours have no width, so they gain no leading zero.
    std::snprintf(text, sizeof text, "%u:%2u:%2u", hours, minutes, seconds);
    std::string shown(text);
    std::replace(shown.begin(), shown.end(), ' ', '0');
    return shown;
}

std::array<RateUse, 4> RateUses(std::span<const std::uint8_t, 8> rates) {
    std::array<RateUse, 4> uses{};
    uses.fill(RateUse::NotUsed);
    for (const std::uint8_t rate : rates) {
        // 0x82 is code 2 with bit 7 set, so the 1 Mbps row becomes Basic; 0x0B is code 11, so the
        // 5.5 Mbps row becomes Used. Zero bytes and other rates match no row and change nothing.
        const int code = rate & 0x7F;
        const RateUse use = (rate & 0x80) ? RateUse::Basic : RateUse::Used;
        for (std::size_t row = 0; row < kRateRowCodes.size(); ++row)
            if (kRateRowCodes[row] == code)
                uses[row] = use;
    }
    return uses;
}

const char* RateUseText(RateUse use) {
    switch (use) {
    case RateUse::NotUsed:
        return "Not Used";
    case RateUse::Used:
        return "Used";
    case RateUse::Basic:
        return "Basic";
    }
    // Reached only by a value outside the enumerators, which would otherwise run off the end of
    // the function.
    return "Not Used";
}

const char* ShortHeadersText(int preamble) {
    return preamble == 1 ? "Yes" : "No";
}

const char* WepStatusText(int wep) {
    return wep == 0 ? "Enabled" : "Disabled";
}

const char* AuthenticationText(int auth) {
    switch (auth) {
    case 0:
        return "Open";
    case 1:
        return "Shared";
    default:
        return "Auto Switch";
    }
}

const char* PowerSaveText(int mode) {
    switch (mode) {
    case 0:
        return "CAM";
    case 1:
        return "Max Power Saving";
    default:
        return "Fast Power Saving";
    }
}

LinkStatus LinkStatusOf(int state, bool mediaConnected) {
    switch (state) {
    case 0:
        return {"Checking status ...", false};
    case 1:
        return {"Associated", true};
    case 2:
        return mediaConnected ? LinkStatus{"Ad Hoc Mode", true}
                              : LinkStatus{"Ad Hoc(No Link)", false};
    default:
        return {"Not Associated", false};
    }
}

const char* NetworkTypeText(int state, int type) {
    if (state == 0)
        return "";
    switch (type) {
    case 0:
        return "IBSS";
    case 1:
        return "Infrastructure";
    default:
        return "";
    }
}

std::string ApMacText(std::span<const std::uint8_t, 6> address) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", address[0], address[1],
                  address[2], address[3], address[4], address[5]);
    return text;
}

std::string ApIpText(bool known, std::span<const std::uint8_t, 4> address) {
    const bool broadcast =
        std::all_of(address.begin(), address.end(), [](std::uint8_t byte) { return byte == 0xFF; });
    if (!known || broadcast)
        return {};
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    return text;
}

std::string BoundedText(std::span<const char> buffer, std::size_t limit) {
    const std::size_t span = std::min(buffer.size(), limit);
    // The search stops at `span`, so a full buffer without a NUL is not read past its end. With
    // the SSID's limit of 32, a run of 40 bytes without a NUL yields its first 32.
    const char* end = static_cast<const char*>(std::memchr(buffer.data(), '\0', span));
    return std::string(buffer.data(), end ? static_cast<std::size_t>(end - buffer.data()) : span);
}

StatusReport ReadStatus(AdapterLibrary& library) {
    StatusReport report;
    // Gives all rows a starting text; the manufacturer and the spacer are not written again below
    // and keep theirs.
    for (std::size_t row = 0; row < kStatusRows.size(); ++row)
        report.values[row] = kStatusRows[row].initialValue;
    auto& values = report.values;

    std::array<char, OV_VERSION_BUFFER> version{};
    std::uint32_t upTime = 0;
    library.GetStatusDriverInfo(version.data(), &upTime);
    values[kStatusDriverVersion] = BoundedText(version, version.size());
    values[kStatusUpTime] = UpTimeText(upTime);

    int preamble = 0;
    std::array<std::uint8_t, 8> rates{};
    library.GetStatusPerformanceInfo(&preamble, rates.data());
    values[kStatusShortHeaders] = ShortHeadersText(preamble);
    const std::array<RateUse, 4> uses = RateUses(rates);
    // Relies on kStatusRate1 to kStatusRate11 being consecutive and in the order of kRateRowCodes.
    for (std::size_t i = 0; i < uses.size(); ++i)
        values[kStatusRate1 + i] = RateUseText(uses[i]);

    // WEP reads as enabled at 0, so the start value is 1: an unwritten answer shows "Disabled".
    int wep = 1;
    int auth = 0;
    library.GetStatusSecurityInfo(&wep, &auth);
    values[kStatusWep] = WepStatusText(wep);
    values[kStatusAuthentication] = AuthenticationText(auth);

    int plan = 0;
    int channel = 0;
    library.GetStatusChannelInfo(&plan, &channel);
    values[kStatusChannelSet] = ChannelPlanOf(plan).name;
    values[kStatusChannel] = ChannelFrequencyText(channel);

    std::array<char, OV_MAC_TEXT_BUFFER> mac{};
    library.GetMacAddressString(mac.data());
    values[kStatusMacAddress] = BoundedText(mac, mac.size());

    // State 3 falls to the default case, "Not Associated", and type -1 to an empty text, so an
    // unanswered call claims no link.
    int state = 3;
    int type = -1;
    std::array<char, kSsidBufferSize> ssid{};
    std::array<std::uint8_t, 6> bssid{};
    library.GetStatusLinkInfo(&state, &type, ssid.data(), bssid.data());
    // The media state matters only for an ad hoc link, and only then is it asked.
    const LinkStatus link = LinkStatusOf(state, state == 2 && library.GetStatusMediaStatus());
    report.associated = link.associated;
    values[kStatusLink] = link.text;
    values[kStatusNetworkType] = NetworkTypeText(state, type);
    values[kStatusSsid] = BoundedText(ssid, kSsidMaxLength);
    values[kStatusApMac] = ApMacText(bssid);

    std::array<std::uint8_t, 4> ip{};
    const bool ipKnown = library.GetStatusAPIP(ip.data());
    values[kStatusApIp] = ApIpText(ipKnown, ip);

    values[kStatusPowerSave] = PowerSaveText(library.GetStatusPowerMode());

    if (library.IsSettingsWithheld()) {
        // What the library answered are defaults, not the adapter's.
        report.withheld = true;
        // Must be cleared before the signal test below: a link state that read as associated would
        // otherwise still cause the signal call. Strength and quality then stay 0.
        report.associated = false;
        for (std::size_t row = 0; row < values.size(); ++row)
            if (!kStatusRowKnownWhenWithheld[row])
                values[row] = kUnknownText;
    }
    if (report.associated)
        library.GetStatusSignalInfo(&report.strength, &report.quality);
    return report;
}
