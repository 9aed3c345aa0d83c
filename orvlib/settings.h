// The miniport's parameters of the virtual adapter, kept in its driver key
// (names in orvlib/layout.h).
#pragma once

#include "platform/win32/reg_key.h"
#include "orvlib/scenario.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orv::vadapter {

enum class PrivacyMode { Off = 0, Wep = 1, Tkip = 2, Aes = 3 };
enum class AuthMode { Open = 0, Shared = 1, AutoSwitch = 2 };

struct Settings {
    std::string ssid = "ANY"; // out of the box the adapter joins any open network
    NetworkType networkType = NetworkType::Infrastructure;
    int channel = 6;
    int channelPlan = 0;
    int powerSaveMode = 0;
    int preambleMode = 0;
    bool automaticRates = true;
    std::vector<std::uint8_t> fixedRates;
    PrivacyMode privacy = PrivacyMode::Off;
    int privacyBits = 64;
    AuthMode authMode = AuthMode::Open;
    int defaultKeyId = 0;
    std::array<std::vector<std::uint8_t>, 4> wepKeys;
    int encryptionAlgorithm = 0;
    bool radioOff = false;
    bool ieee8021x = false;
    bool windowsConfig = false;
    int scanDwellMs = 110;

    const std::vector<std::uint8_t>& transmitKey() const {
        return wepKeys[static_cast<std::size_t>(defaultKeyId & 3)];
    }
};

// Reads the parameters; a missing or malformed one keeps its default.
Settings readSettings(const RegKey& driverKey);

// Writes every parameter that differs from `before` (all of them without it).
LONG writeSettings(const RegKey& driverKey, const Settings& settings,
                   const Settings* before = nullptr);

// The channels of a channel plan (0 to 7; others count as 7), ascending.
std::vector<int> channelsOfPlan(int plan);

} // namespace orv::vadapter
