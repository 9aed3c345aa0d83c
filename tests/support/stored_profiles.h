// The wireless profiles as a test finds them in the registry of its machine
// root, for the adapter the library is bound to (OV_Initialize), and the
// bytes a stored profile is expected to have, built byte by byte. For tests
// that link the profile store and the adapter library.
#pragma once

#include "cfgutil/profiles/profile_store.h"
#include "orvlib/OrvLib.h"
#include "platform/win32/device_db.h"
#include "platform/win32/registry.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv::test {

// The adapter's own key below HKEY_LOCAL_MACHINE.
inline std::string AdapterKeyPath() {
    char path[OV_DRIVER_PATH_BUFFER] = {};
    OV_GetDriverPath(path);
    return std::string(orv::devdb::kClassRoot) + "\\" + path;
}

// The bytes of the adapter key's value `name`; nothing when it is missing.
inline std::vector<std::uint8_t> AdapterValue(const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, AdapterKeyPath().c_str(), &key) != ERROR_SUCCESS)
        return {};
    std::vector<std::uint8_t> data(300);
    DWORD size = static_cast<DWORD>(data.size());
    const LONG status = RegQueryValueExA(key, name.c_str(), nullptr, nullptr, data.data(), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return {};
    data.resize(size);
    return data;
}

// The value "Profile<index>" as stored (117 bytes), or nothing.
inline std::vector<std::uint8_t> StoredProfileValue(int index) {
    return AdapterValue("Profile" + std::to_string(index));
}

// The SSIDs of the stored profiles in order, joined by ",", the default one
// followed by "*": "A,B*,C".
inline std::string StoredProfileSsids() {
    std::array<WirelessProfile, kProfileCapacity> table{};
    const int count = LoadProfiles(table);
    std::string list;
    for (int i = 0; i < count; ++i) {
        const WirelessProfile& p = table[static_cast<std::size_t>(i)];
        list += (i ? "," : "") + std::string(p.Ssid()) + ((p.flags & kProfileDefault) ? "*" : "");
    }
    return list;
}

// The 112 bytes of the record of a profile with key index 0 and `key` in all
// four slots: SSID field (33), filler (3), flags, key index, four lengths,
// four slots of 16.
inline std::vector<std::uint8_t> ProfileRecordBytes(std::string_view ssid, std::uint16_t flags,
                                                    const std::vector<std::uint8_t>& key) {
    std::vector<std::uint8_t> bytes(ssid.begin(), ssid.end());
    bytes.resize(36, 0);
    bytes.insert(bytes.end(),
                 {static_cast<std::uint8_t>(flags), static_cast<std::uint8_t>(flags >> 8), 0, 0});
    for (int i = 0; i < 4; ++i)
        bytes.insert(bytes.end(), {static_cast<std::uint8_t>(key.size()), 0});
    for (int i = 0; i < 4; ++i) {
        std::vector<std::uint8_t> slot = key;
        slot.resize(16, 0);
        bytes.insert(bytes.end(), slot.begin(), slot.end());
    }
    return bytes;
}

// The 117 bytes stored for such a profile: "Tavo", the last marker, the record.
inline std::vector<std::uint8_t> StoredProfileBytes(std::string_view ssid, std::uint16_t flags,
                                                    const std::vector<std::uint8_t>& key,
                                                    bool last) {
    std::vector<std::uint8_t> bytes = {'T', 'a', 'v', 'o', static_cast<std::uint8_t>(last)};
    const std::vector<std::uint8_t> record = ProfileRecordBytes(ssid, flags, key);
    bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}

} // namespace orv::test
