// Networks in range as the end-to-end tests write them: a scenario file of
// 802.1X networks on channel 6, each with its SSID and its authenticator's
// address as BSSID, entries numbered in order ("01-<SSID>", "02-<SSID>", ...).
#pragma once

#include "tests/support/veth_pair.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::test {

// An address as hostapd and the scenario files write it: "02:4f:56:00:00:01".
inline std::string macText(const Mac& mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

// The scenario `name` with these networks: SSID and BSSID each.
inline std::string eapolScenario(std::string_view name,
                                 const std::vector<std::pair<std::string, Mac>>& networks) {
    const std::string key = "HKEY_LOCAL_MACHINE\\Software\\OrvPlatform\\Scenario";
    std::string text = "REGEDIT4\n\n[" + key + "]\n\"Name\"=\"" + std::string(name) + "\"\n\n[" +
                       key + "\\Networks]\n\n";
    for (std::size_t i = 0; i < networks.size(); ++i) {
        const auto& [ssid, bssid] = networks[i];
        const std::string number = (i < 9 ? "0" : "") + std::to_string(i + 1);
        text += "[" + key + "\\Networks\\" + number + "-" + ssid + "]\n\"SSID\"=\"" + ssid +
                "\"\n\"BSSID\"=\"" + macText(bssid) +
                "\"\n\"Channel\"=dword:00000006\n\"IEEE8021X\"=dword:00000001\n\n";
    }
    return text;
}

} // namespace orv::test
