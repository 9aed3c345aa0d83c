// Applying a profile: the adapter control library calls in the order the
// adapter needs them. Setter results are not read; whether the adapter
// associated is judged only by reading the link during automatic switching.
#include "cfgutil/profiles/profile_store.h"

#include "orvlib/OrvLib.h"
#include "platform/win32/handles.h"

#include <string>

namespace {

constexpr DWORD kSwitchWaitMs = 1000;
constexpr const char* kAnyNetwork = "ANY";

enum Auth { kOpen = 0, kShared = 1, kAutoSwitch = 2 };

// The SSID of the current link, byte for byte.
std::string LinkSsid() {
    int state = 0;
    int type = 0;
    char ssid[OV_SSID_BUFFER] = {};
    std::uint8_t bssid[6] = {};
    OV_GetStatusLinkInfo(&state, &type, ssid, bssid);
    ssid[OV_SSID_BUFFER - 1] = '\0';
    return ssid;
}

// Waits for the join to settle and tells whether the adapter is on `ssid`.
bool JoinedAfterWait(const std::string& ssid) {
    Sleep(kSwitchWaitMs);
    return LinkSsid() == ssid;
}

// The stored length of a key slot as the library may take it: a length
// beyond the 16-byte slot (a damaged record) is passed as an empty slot, so
// that no call reads past the profile.
int KeyLength(const WirelessProfile& p, std::size_t index) {
    if (index >= static_cast<std::size_t>(kProfileKeyCount))
        return 0;
    const std::uint16_t length = p.keyLength[index];
    return length <= kProfileKeySlot ? length : 0;
}

void CommonRadioSettings() {
    OV_SetPowerSaveMode(0); // CAM, whatever the advanced page chose
    OV_SetPreambleMode(1);
    OV_SetRates(1, 0, 0, 0, 0);
}

} // namespace

void ApplyProfile(std::span<const WirelessProfile> profiles, std::string_view ssid) {
    const int index = FindProfile(profiles, ssid);
    if (index < 0)
        return;
    const WirelessProfile& p = profiles[static_cast<std::size_t>(index)];
    const std::string name(p.Ssid());
    const bool infrastructure = (p.flags & kProfileInfrastructure) != 0;
    const std::uint16_t auth = p.flags & kProfileAuthBits;

    OV_Set802_1xStatus((p.flags & kProfile8021x) ? 1 : 0);
    // Associated with this network already: leave it, so that the adapter
    // joins again under the new settings.
    if (LinkSsid() == name)
        OV_Disassociate();
    OV_SetNetworkType(infrastructure ? 1 : 0);
    if (!infrastructure)
        OV_SetChannel(OV_GetChannel()); // re-asserts the ad hoc channel
    CommonRadioSettings();

    if (!(p.flags & kProfileWep)) {
        OV_SetPrivacy(0, 64);
        OV_SetAuthenticaionMode(kOpen);
        OV_SetSSID(name.c_str());
        return;
    }

    const int algorithm = OV_GetDefaultEncryptionAlgorithm();
    OV_SetPrivacy(algorithm + 1, KeyLength(p, p.defaultKeyIndex) > 10 ? 128 : 64);
    // An ad hoc network always uses open authentication.
    OV_SetAuthenticaionMode(infrastructure && auth != 0 ? kShared : kOpen);
    OV_SetDefaultKeyID(p.defaultKeyIndex);
    for (std::size_t k = 0; k < static_cast<std::size_t>(kProfileKeyCount); ++k)
        OV_SetWEPKey(static_cast<int>(k), KeyLength(p, k), p.key[k]);
    OV_SetSSID(name.c_str());

    // Automatic switching: shared key first, then open, then the adapter's own switching.
    if (!infrastructure || auth != kProfileAutoSwitch)
        return;
    if (JoinedAfterWait(name))
        return;
    OV_SetAuthenticaionMode(kOpen);
    OV_SetSSID(name.c_str());
    if (JoinedAfterWait(name))
        return;
    OV_SetAuthenticaionMode(kAutoSwitch);
    OV_SetSSID(name.c_str());
}

void ApplyAnyNetwork() {
    OV_Disassociate();
    OV_SetNetworkType(1);
    CommonRadioSettings();
    OV_SetPrivacy(0, 64);
    OV_SetAuthenticaionMode(kOpen);
    OV_SetSSID(kAnyNetwork);
}
