// The networks in range of the virtual adapter: the scenario kept below
// HKLM\Software\OrvPlatform\Scenario\Networks (layout in orvlib/layout.h).
#pragma once

#include "platform/win32/reg_key.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orv::vadapter {

using MacAddress = std::array<std::uint8_t, 6>;

enum class NetworkType { AdHoc = 0, Infrastructure = 1 };

struct Network {
    std::string ssid;
    MacAddress bssid{};
    int channel = 1;
    NetworkType type = NetworkType::Infrastructure;
    int signal = 70;  // percent
    int quality = 70; // percent
    bool privacy = false;
    bool allowsOpen = true;
    bool allowsShared = false;
    std::vector<std::vector<std::uint8_t>> keys; // WEP keys it accepts
    std::array<std::uint8_t, 8> rates{0x82, 0x84, 0x0B, 0x16, 0, 0, 0, 0};
    bool uses8021x = false;
    std::optional<std::array<std::uint8_t, 4>> ipAddress;
};

// Why one network entry cannot be used: the value at fault (empty when the
// entry as a whole is at fault) and what is wrong with it.
struct ScenarioProblem {
    std::string entry;
    std::string value;
    std::string message;
};

// Reads one network entry; on a malformed or unknown value, fills the problem.
std::optional<Network> readNetwork(const RegKey& entry, const std::string& entryName,
                                   ScenarioProblem& problem);

// Every well-formed network of the scenario, in key order; malformed entries
// are passed over (they are out of range), and their problems listed when asked.
std::vector<Network> readScenario(std::vector<ScenarioProblem>* problems = nullptr);

// "00:0C:41:A0:00:01" (or with dashes) to bytes.
std::optional<MacAddress> parseMacAddress(std::string_view text);
std::string formatMacAddress(const MacAddress& mac, char separator = ':');

} // namespace orv::vadapter
