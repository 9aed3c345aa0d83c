// The profile store: up to 100 profiles kept as the values "Profile0",
// "Profile1", ... (REG_BINARY, 117 bytes: "Tavo", the last marker, the
// profile) in the adapter's own key below the device-class root, and the
// sequence of adapter library calls that applies one of them. None of these
// shows a message; the caller's table is the only state.
#pragma once

#include "cfgutil/profiles/wireless_profile.h"

#include <cstdint>
#include <memory>
#include <optional>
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
// The stored profiles are not this user's to read (they are the members' of
// the machine's group): LoadProfiles then reads none, whatever is stored.
bool ProfilesWithheld();
// Replaces the stored profiles by `profiles`, all or nothing (one registry
// transaction). False when the key cannot be opened, when more than 100
// profiles are given, or when the registry refused the change (nothing
// changed then).
bool SaveProfiles(std::span<const WirelessProfile> profiles);

// --- Changes applied to what is stored now ------------------------------------------------
//
// The utility and the applet both change the store, each from a table it
// loaded earlier. Writing that old table back would drop whatever the other
// stored since, so each change below is applied to the stored table itself:
// in one registry transaction the stored table is read, this one change is
// made to it by SSID, and the table is written back (the same values, bytes
// and order as SaveProfiles) and committed. Changes of several processes at
// once take their turns; none sees a half-written table.

// The stored profiles as a change left them.
struct StoredProfiles {
    std::array<WirelessProfile, kProfileCapacity> table{};
    int count = 0;

    StoredProfiles() = default;
    StoredProfiles(const StoredProfiles&) = default;
    StoredProfiles& operator=(const StoredProfiles&) = default;
    ~StoredProfiles(); // wipes the keys

    std::span<const WirelessProfile> Profiles() const {
        return {table.data(), static_cast<std::size_t>(count)};
    }
    // The index of the profile with the default mark, or -1.
    int DefaultIndex() const;
};

enum class ProfileChange {
    Stored,  // applied and committed
    Gone,    // no stored profile has the SSID it names (another program removed it)
    Full,    // a new SSID where 100 profiles are stored
    Refused, // no adapter key, or the registry refused the change
};

// What a change did, and `index`: where its profile now is (for a removal,
// the profile that became the default in its place), or -1.
struct ProfileChangeResult {
    ProfileChange change = ProfileChange::Refused;
    int index = -1;
};

// Each of these writes nothing unless the result is Stored; `after` receives
// the table as it is stored once the call ends, whatever the result (empty
// when the adapter's key cannot be opened).
//
// Adds `profile`, or replaces the stored profile with its SSID in place, and
// makes it the default one.
ProfileChangeResult StoreProfileAsDefault(const WirelessProfile& profile, StoredProfiles& after);
// Replaces the stored profile with the SSID of `edited` by it, keeping the
// default mark as stored; Gone when no profile has that SSID.
ProfileChangeResult StoreEditedProfile(const WirelessProfile& edited, StoredProfiles& after);
// Removes the profile with this SSID. With `wasCurrent` and profiles left,
// the profile now at its place (the one before it, when it was the last)
// becomes the default one. Gone when no profile has that SSID.
ProfileChangeResult RemoveStoredProfile(std::string_view ssid, bool wasCurrent,
                                        StoredProfiles& after);
// Makes the profile with this SSID the default one; Gone when none has it.
ProfileChangeResult StoreDefaultProfile(std::string_view ssid, StoredProfiles& after);

// Watches the store for changes made by any process: one look at the change
// counter of the registry hive that holds the adapter's key, no read of the
// profiles themselves. Keeps the adapter's key open.
class ProfileStoreWatch {
public:
    ProfileStoreWatch();
    ~ProfileStoreWatch();
    ProfileStoreWatch(const ProfileStoreWatch&) = delete;
    ProfileStoreWatch& operator=(const ProfileStoreWatch&) = delete;

    // True at the first call, and then whenever anything was committed to
    // the hive (the profiles, maybe, or another value) since the last call.
    bool Changed();

private:
    class Key;
    std::unique_ptr<Key> m_key;
    std::optional<std::uint32_t> m_counter;
    bool m_looked = false;
};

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
