/*
 * Turns the adapter's registry values into a checked Settings object and back, and lists the
 * channels behind a channel plan. Reading starts from the defaults of Settings and replaces a
 * field only when its value is there, so even an empty key gives a usable result. Writing compares
 * against an earlier Settings to touch only what changed, and gives up at the first registry
 * error. Both directions share value names and encodings, since what one writes the other has to
 * read back.
 */
#include "orvlib/settings.h"

#include "orvlib/layout.h"

#include <algorithm>

namespace orv::vadapter {

namespace {

std::string wepKeyName(std::size_t index) {
    return kWepKeyPrefix + std::to_string(index);
}

// A value out of range is replaced by the fallback, not moved to the nearest bound: channel 15
// with a fallback of 6 gives 6, not 14. The comparison is unsigned, so low and high must not be
// negative, and a stored 0xFFFFFFFF counts as too large rather than as -1.
int clampInt(DWORD value, int low, int high, int fallback) {
    return value >= static_cast<DWORD>(low) && value <= static_cast<DWORD>(high)
               ? static_cast<int>(value)
               : fallback;
}

} // namespace

std::vector<int> channelsOfPlan(int plan) {
    auto range = [](int first, int last) {
        std::vector<int> channels;
        for (int c = first; c <= last; ++c)
            channels.push_back(c);
        return channels;
    };
    switch (plan) {
    case 0:
    case 1:
        return range(1, 11);
    case 2:
        return range(1, 13);
    case 3:
        return range(10, 11);
    case 4:
        return range(10, 13);
    case 5:
        return {14};
    case 6:
        return range(1, 14);
    default:
        return range(4, 8);
    }
}

Settings readSettings(const RegKey& key) {
    Settings s;
    if (auto v = key.string(kSsid))
        s.ssid = v->substr(0, 32);
    if (auto v = key.dword(kNetworkType))
        s.networkType = *v == 0 ? NetworkType::AdHoc : NetworkType::Infrastructure;
    if (auto v = key.dword(kChannel))
        s.channel = clampInt(*v, 1, 14, s.channel);
    // A stored plan out of range becomes 7, as in channelsOfPlan, while a missing value keeps the
    // default 0.
    if (auto v = key.dword(kChannelPlan))
        s.channelPlan = clampInt(*v, 0, 7, 7);
    if (auto v = key.dword(kPowerSaveMode))
        s.powerSaveMode = clampInt(*v, 0, 2, s.powerSaveMode);
    if (auto v = key.dword(kPreambleMode))
        s.preambleMode = *v == 1 ? 1 : 0;
    if (auto v = key.dword(kRateMode))
        s.automaticRates = *v != 0;
    if (auto v = key.binary(kFixedRates)) {
        s.fixedRates = *v;
        if (s.fixedRates.size() > 4)
            s.fixedRates.resize(4);
    }
    // The range check comes before the cast, so only named enumerators result.
    if (auto v = key.dword(kPrivacy))
        s.privacy = static_cast<PrivacyMode>(clampInt(*v, 0, 3, 0));
    if (auto v = key.dword(kPrivacyBits))
        s.privacyBits = *v == 128 ? 128 : 64;
    if (auto v = key.dword(kAuthenticationMode))
        s.authMode = static_cast<AuthMode>(clampInt(*v, 0, 2, 0));
    if (auto v = key.dword(kDefaultKeyId))
        s.defaultKeyId = clampInt(*v, 0, 3, 0);
    // Only 5 or 13 bytes make a WEP key (40 or 104 secret bits); with another length the slot
    // stays empty.
    for (std::size_t i = 0; i < s.wepKeys.size(); ++i) {
        if (auto v = key.binary(wepKeyName(i)); v && (v->size() == 5 || v->size() == 13))
            s.wepKeys[i] = *v;
    }
    if (auto v = key.dword(kEncryptionAlgorithm))
        s.encryptionAlgorithm = clampInt(*v, 0, 2, 0);
    if (auto v = key.dword(kRadioOff))
        s.radioOff = *v != 0;
    if (auto v = key.dword(kIeee8021x))
        s.ieee8021x = *v != 0;
    if (auto v = key.dword(kWindowsConfig))
        s.windowsConfig = *v != 0;
    if (auto v = key.dword(kScanDwellTime))
        s.scanDwellMs = clampInt(*v, 10, 1000, s.scanDwellMs);
    return s;
}

LONG writeSettings(const RegKey& key, const Settings& s, const Settings* before) {
    LONG status = ERROR_SUCCESS;
    // Runs the write only while no earlier one has failed, so status keeps the first error and
    // later values are left alone.
    auto put = [&](bool changed, auto&& write) {
        if (status == ERROR_SUCCESS && (!before || changed))
            status = write();
    };
    auto dword = [&](const char* name, int value, int old) {
        put(value != old, [&] { return key.setDword(name, static_cast<DWORD>(value)); });
    };
    const Settings none; // compared against when writing everything
    const Settings& old = before ? *before : none;

    put(s.ssid != old.ssid, [&] { return key.setString(kSsid, s.ssid); });
    dword(kNetworkType, static_cast<int>(s.networkType), static_cast<int>(old.networkType));
    dword(kChannel, s.channel, old.channel);
    dword(kChannelPlan, s.channelPlan, old.channelPlan);
    dword(kPowerSaveMode, s.powerSaveMode, old.powerSaveMode);
    dword(kPreambleMode, s.preambleMode, old.preambleMode);
    dword(kRateMode, s.automaticRates ? 1 : 0, old.automaticRates ? 1 : 0);
    put(s.fixedRates != old.fixedRates, [&] { return key.setBinary(kFixedRates, s.fixedRates); });
    dword(kPrivacy, static_cast<int>(s.privacy), static_cast<int>(old.privacy));
    dword(kPrivacyBits, s.privacyBits, old.privacyBits);
    dword(kAuthenticationMode, static_cast<int>(s.authMode), static_cast<int>(old.authMode));
    dword(kDefaultKeyId, s.defaultKeyId, old.defaultKeyId);
    // A removed key is written as empty data, which readSettings refuses by its length, so the
    // slot reads back empty.
    for (std::size_t i = 0; i < s.wepKeys.size(); ++i)
        put(s.wepKeys[i] != old.wepKeys[i],
            [&] { return key.setBinary(wepKeyName(i), s.wepKeys[i]); });
    dword(kEncryptionAlgorithm, s.encryptionAlgorithm, old.encryptionAlgorithm);
    dword(kRadioOff, s.radioOff ? 1 : 0, old.radioOff ? 1 : 0);
    dword(kIeee8021x, s.ieee8021x ? 1 : 0, old.ieee8021x ? 1 : 0);
    dword(kWindowsConfig, s.windowsConfig ? 1 : 0, old.windowsConfig ? 1 : 0);
    dword(kScanDwellTime, s.scanDwellMs, old.scanDwellMs);
    return status;
}

} // namespace orv::vadapter
