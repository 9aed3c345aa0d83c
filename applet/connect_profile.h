// What the connect dialog does with data, apart from its widgets: the profile
// that Connect applies and stores for a surveyed network. Where it goes in the
// profile table, and its becoming the default profile, are the profile
// store's (AddOrReplaceProfile, SaveAsDefault).
#pragma once

#include "cfgutil/profiles/survey_record.h"
#include "cfgutil/profiles/wireless_profile.h"

#include <cstdint>
#include <span>

// The profile Connect applies and stores: the network's profile
// (ProfileForNetwork: its SSID, WEP when it needs a key, infrastructure from
// bit 0 of its type) with automatic switching between shared and open
// authentication, 802.1X as chosen, key index 0 and, for WEP, `key` (5 or 13
// bytes) in all four slots. Every other byte is zero.
WirelessProfile ConnectProfile(const SurveyNetwork& network, std::span<const std::uint8_t> key,
                               bool ieee8021x);
