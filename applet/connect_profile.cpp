/*
 * Builds the profile for a surveyed network by starting from ProfileForNetwork and layering the
 * user's choices over it.
 */
#include "applet/connect_profile.h"

WirelessProfile ConnectProfile(const SurveyNetwork& network, std::span<const std::uint8_t> key,
                               bool ieee8021x) {
    WirelessProfile profile = ProfileForNetwork(network);
    // Flags are added with OR, so those ProfileForNetwork has set survive.
    profile.flags |= kProfileAutoSwitch;
    if (ieee8021x)
        profile.flags |= kProfile8021x;
    profile.defaultKeyIndex = 0;
    if (NeedsWepKey(network))
        profile.SetKeyInAllSlots(key); // an empty or longer key is not stored
    return profile;
}
