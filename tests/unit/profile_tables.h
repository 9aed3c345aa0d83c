// Profiles for the profile store's tests and the child program that saves
// them: tables made from a name prefix and a size, the same in both.
#pragma once

#include "cfgutil/profiles/wireless_profile.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace orv::test {

// Profile i of the table named `prefix`: WEP with a key of its own (5 or 13
// bytes), its own default key index and authentication.
inline WirelessProfile TableProfile(std::string_view prefix, int i) {
    WirelessProfile p;
    p.SetSsid(std::string(prefix) + "-" + std::to_string(i));
    static constexpr std::uint16_t kAuth[] = {0, kProfileShared, kProfileAutoSwitch};
    p.flags = static_cast<std::uint16_t>(kProfileWep | kProfileInfrastructure | kAuth[i % 3]);
    p.defaultKeyIndex = static_cast<std::uint16_t>(i % 4);
    for (int k = 0; k < kProfileKeyCount; ++k) {
        const std::uint16_t length = (i + k) % 2 ? 13 : 5;
        p.keyLength[k] = length;
        for (std::uint16_t b = 0; b < length; ++b)
            p.key[k][b] = static_cast<std::uint8_t>(prefix.front() + 7 * i + 16 * k + b);
    }
    return p;
}

inline std::vector<WirelessProfile> MakeTable(std::string_view prefix, int count) {
    std::vector<WirelessProfile> table;
    for (int i = 0; i < count; ++i)
        table.push_back(TableProfile(prefix, i));
    return table;
}

// Every byte of the record, field by field.
inline bool SameProfile(const WirelessProfile& a, const WirelessProfile& b) {
    return std::memcmp(a.ssid, b.ssid, sizeof a.ssid) == 0 &&
           std::memcmp(a.filler, b.filler, sizeof a.filler) == 0 && a.flags == b.flags &&
           a.defaultKeyIndex == b.defaultKeyIndex &&
           std::memcmp(a.keyLength, b.keyLength, sizeof a.keyLength) == 0 &&
           std::memcmp(a.key, b.key, sizeof a.key) == 0;
}

// The table a child saves before the test's "old" table is replaced.
constexpr int kOldTableSize = 100;
constexpr int kNewTableSize = 60;

} // namespace orv::test
