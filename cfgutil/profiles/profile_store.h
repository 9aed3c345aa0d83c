// The profile store: up to 100 profiles kept as the values "Profile0",
// "Profile1", ... (REG_BINARY, 117 bytes: "Tavo", the last marker, the
// profile) in the adapter's own key below the device-class root, and the
// sequence of adapter library calls that applies one of them. None of these
// shows a message; the caller's table is the only state.
#pragma once

#include "cfgutil/profiles/wireless_profile.h"

#include <span>
#include <string_view>

constexpr int kProfileCapacity = 100;
constexpr std::size_t kStoredProfileSize = 117;

// The 117 bytes stored for a profile; `last` marks the table's last one.
std::array<std::uint8_t, kStoredProfileSize> EncodeStoredProfile(const WirelessProfile& profile,
                                                                 bool last);

// Reads the stored profiles into `table` (capacity = table.size(), at most
// 100 are read) and returns how many were read; 0 when the adapter's key
// cannot be opened.
int LoadProfiles(std::span<WirelessProfile> table);
// Replaces the stored profiles by `profiles`, all or nothing (one registry
// transaction). False when the key cannot be opened, when more than 100
// profiles are given, or when the registry refused the change (nothing
// changed then).
bool SaveProfiles(std::span<const WirelessProfile> profiles);

// The index of the first profile with exactly this SSID (bytes, case-sensitive), or -1.
int FindProfile(std::span<const WirelessProfile> profiles, std::string_view ssid);
// Sets the default bit on every profile with this SSID and clears it on all others.
void MarkDefaultProfile(std::span<WirelessProfile> profiles, std::string_view ssid);
// Removes the first profile with this SSID, moving the later ones down, and
// returns the new count (profiles.size() when none matches).
int RemoveProfile(std::span<WirelessProfile> profiles, std::string_view ssid);

// Puts `profile` into `table`, whose first `count` entries are the profiles:
// over the first one with its SSID, else right after the last one. Returns
// its index (== count when appended), or -1 with the table unchanged when the
// SSID is new and the table already holds min(table.size(), 100) profiles, or
// `count` is outside the table. No profile is dropped to make room.
int AddOrReplaceProfile(std::span<WirelessProfile> table, int count,
                        const WirelessProfile& profile);
// Makes the profile with this SSID the default one (MarkDefaultProfile) and
// saves `profiles` (SaveProfiles); false when the save was refused.
bool SaveAsDefault(std::span<WirelessProfile> profiles, std::string_view ssid);

// Configures the adapter from the profile with this SSID through the adapter
// control library; nothing happens when none matches. With automatic
// switching it may block for two seconds.
void ApplyProfile(std::span<const WirelessProfile> profiles, std::string_view ssid);
// Joins any open network without encryption.
void ApplyAnyNetwork();
