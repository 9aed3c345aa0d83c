#include "cfgutil/profiles/profile_store.h"

#include "orvlib/OrvLib.h"
#include "platform/win32/reg_key.h"
#include "platform/win32/registry.h"
#include "platform/win32/setupapi.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kSignature[4] = {'T', 'a', 'v', 'o'};
constexpr std::size_t kLastMarkerOffset = 4;
constexpr std::size_t kRecordOffset = 5;
// A value is read into a buffer of this size; a longer one is foreign.
constexpr DWORD kReadBufferSize = 200;
// Saving clears this many names, more than the table can ever have used.
constexpr int kClearedNames = 1000;

static_assert(kRecordOffset + kWirelessProfileSize == kStoredProfileSize);

struct ValueName {
    char text[16];
    explicit ValueName(int index) { std::snprintf(text, sizeof text, "Profile%d", index); }
};

// The adapter's own key below the device-class root, opened with the rights
// its user needs (reading opens for reading, so that a user who may only
// read still reads), with the class root it was opened from (for reading
// only); both closed together.
class AdapterKey {
public:
    explicit AdapterKey(DWORD access) {
        char path[OV_DRIVER_PATH_BUFFER] = {};
        if (!OV_GetDriverPath(path))
            return;
        path[OV_DRIVER_PATH_BUFFER - 1] = '\0';
        // An empty path would name the class root itself.
        if (path[0] == '\0')
            return;
        const HKEY root = SetupDiOpenClassRegKey(nullptr, KEY_READ);
        if (root == static_cast<HKEY>(INVALID_HANDLE_VALUE))
            return;
        m_root = orv::RegKey(root);
        m_key = orv::RegKey::open(m_root.get(), path, access);
    }

    explicit operator bool() const { return static_cast<bool>(m_key); }
    HKEY get() const { return m_key.get(); }
    const orv::RegKey& key() const { return m_key; }

private:
    orv::RegKey m_root;
    orv::RegKey m_key;
};

// Reads the stored profiles into `table` (at most 100) and returns how many.
int ReadStoredTable(HKEY key, std::span<WirelessProfile> table) {
    const std::size_t capacity = std::min<std::size_t>(table.size(), kProfileCapacity);
    std::array<std::uint8_t, kReadBufferSize> buffer;
    std::size_t count = 0;
    while (count < capacity) {
        // Cleared whole before every read: the bytes a short value lacks load as zeros.
        buffer.fill(0);
        DWORD type = REG_NONE;
        DWORD size = kReadBufferSize;
        const ValueName name(static_cast<int>(count));
        const LONG status =
            RegQueryValueExA(key, name.text, nullptr, &type, buffer.data(), &size);
        if (status != ERROR_SUCCESS || type != REG_BINARY || size < sizeof kSignature ||
            !std::equal(std::begin(kSignature), std::end(kSignature), buffer.begin()))
            break; // missing, too long, not binary or foreign: the list ends here
        table[count] = DecodeProfile(std::span<const std::uint8_t, kWirelessProfileSize>(
            buffer.data() + kRecordOffset, kWirelessProfileSize));
        ++count;
        if (buffer[kLastMarkerOffset] == 1)
            break;
    }
    OPENSSL_cleanse(buffer.data(), buffer.size());
    return static_cast<int>(count);
}

// Replaces the stored profiles by `profiles` inside the caller's transaction:
// every name Profile0 to Profile999 deleted, then one value per profile.
bool WriteStoredTable(HKEY key, std::span<const WirelessProfile> profiles) {
    for (int n = 0; n < kClearedNames; ++n) {
        const LONG status = RegDeleteValueA(key, ValueName(n).text);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            return false;
    }
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        auto value = EncodeStoredProfile(profiles[i], i + 1 == profiles.size());
        const LONG status = RegSetValueExA(key, ValueName(static_cast<int>(i)).text, 0,
                                           REG_BINARY, value.data(), kStoredProfileSize);
        OPENSSL_cleanse(value.data(), value.size());
        if (status != ERROR_SUCCESS)
            return false;
    }
    return true;
}

bool SameSsid(const WirelessProfile& profile, std::string_view ssid) {
    return profile.Ssid() == ssid;
}

} // namespace

std::array<std::uint8_t, kStoredProfileSize> EncodeStoredProfile(const WirelessProfile& profile,
                                                                 bool last) {
    std::array<std::uint8_t, kStoredProfileSize> value{};
    std::copy(std::begin(kSignature), std::end(kSignature), value.begin());
    value[kLastMarkerOffset] = last ? 1 : 0;
    auto record = EncodeProfile(profile);
    std::copy(record.begin(), record.end(), value.begin() + kRecordOffset);
    OPENSSL_cleanse(record.data(), record.size());
    return value;
}

int LoadProfiles(std::span<WirelessProfile> table) {
    const AdapterKey key(KEY_READ);
    if (!key)
        return 0;
    // One transaction over all the reads: a save by another program (the
    // applet) is seen whole or not at all. Without it each read is still whole.
    orv::reg::RegTransaction snapshot(key.get());
    const int count = ReadStoredTable(key.get(), table);
    snapshot.commit(); // nothing was changed
    return count;
}

bool ProfilesWithheld() {
    const AdapterKey key(KEY_READ);
    return key && key.key().readRefused(ValueName(0).text);
}

bool SaveProfiles(std::span<const WirelessProfile> profiles) {
    if (profiles.size() > static_cast<std::size_t>(kProfileCapacity))
        return false;
    const AdapterKey key(KEY_READ | KEY_WRITE);
    if (!key)
        return false;
    // All of it or none: a save cut short (a crash, a kill) leaves the table
    // that was stored before.
    orv::reg::RegTransaction transaction(key.get());
    if (transaction.status() != ERROR_SUCCESS)
        return false;
    if (!WriteStoredTable(key.get(), profiles))
        return false;
    return transaction.commit() == ERROR_SUCCESS;
}

int FindProfile(std::span<const WirelessProfile> profiles, std::string_view ssid) {
    const auto found = std::find_if(profiles.begin(), profiles.end(),
                                    [&](const WirelessProfile& p) { return SameSsid(p, ssid); });
    return found == profiles.end() ? -1 : static_cast<int>(found - profiles.begin());
}

void MarkDefaultProfile(std::span<WirelessProfile> profiles, std::string_view ssid) {
    for (WirelessProfile& profile : profiles) {
        if (SameSsid(profile, ssid))
            profile.flags |= kProfileDefault;
        else
            profile.flags &= static_cast<std::uint16_t>(~kProfileDefault);
    }
}

int RemoveProfile(std::span<WirelessProfile> profiles, std::string_view ssid) {
    const int index = FindProfile(profiles, ssid);
    if (index < 0)
        return static_cast<int>(profiles.size());
    const auto removed = profiles.begin() + index;
    std::move(removed + 1, profiles.end(), removed);
    // The slot left over past the new end still holds a copy of the last keys.
    WirelessProfile& vacated = profiles.back();
    vacated.WipeKeys();
    vacated = WirelessProfile{};
    return static_cast<int>(profiles.size()) - 1;
}

int AddOrReplaceProfile(std::span<WirelessProfile> table, int count,
                        const WirelessProfile& profile) {
    if (count < 0 || static_cast<std::size_t>(count) > table.size())
        return -1;
    int index = FindProfile(table.first(static_cast<std::size_t>(count)), profile.Ssid());
    if (index < 0) {
        const std::size_t capacity = std::min<std::size_t>(table.size(), kProfileCapacity);
        if (static_cast<std::size_t>(count) >= capacity)
            return -1;
        index = count;
    }
    table[static_cast<std::size_t>(index)] = profile;
    return index;
}

bool SaveAsDefault(std::span<WirelessProfile> profiles, std::string_view ssid) {
    MarkDefaultProfile(profiles, ssid);
    return SaveProfiles(profiles);
}

// --- Changes applied to what is stored now ------------------------------------------------

StoredProfiles::~StoredProfiles() {
    for (WirelessProfile& profile : table)
        profile.WipeKeys();
}

int StoredProfiles::DefaultIndex() const {
    const auto profiles = Profiles();
    const auto found = std::find_if(profiles.begin(), profiles.end(), [](const WirelessProfile& p) {
        return (p.flags & kProfileDefault) != 0;
    });
    return found == profiles.end() ? -1 : static_cast<int>(found - profiles.begin());
}

namespace {

// Reads the stored table into `after`, lets `change` make its one change
// there, and writes the table back, all in one registry transaction. Nothing
// is written unless the change says Stored; when the write or the commit
// fails, `after` is read again from what stays stored.
template <typename Change>
ProfileChangeResult ChangeStoredProfiles(StoredProfiles& after, Change&& change) {
    ProfileChangeResult result;
    {
        const AdapterKey key(KEY_READ | KEY_WRITE);
        if (!key) {
            // Not to be changed by this user (or no adapter): refused, and
            // what is stored stays in view.
            after.count = LoadProfiles(after.table);
            return result;
        }
        // The writer's lock from the start: no other change can come between
        // this read and the commit.
        orv::reg::RegTransaction transaction(key.get());
        if (transaction.status() == ERROR_SUCCESS) {
            after.count = ReadStoredTable(key.get(), after.table);
            result = change(after);
            if (result.change != ProfileChange::Stored) {
                transaction.commit(); // nothing was changed
                return result;
            }
            if (WriteStoredTable(key.get(), after.Profiles()) &&
                transaction.commit() == ERROR_SUCCESS)
                return result;
        }
    }
    // Rolled back (or never begun): say what is stored.
    after.count = LoadProfiles(after.table);
    return {ProfileChange::Refused, -1};
}

std::span<WirelessProfile> Valid(StoredProfiles& stored) {
    return {stored.table.data(), static_cast<std::size_t>(stored.count)};
}

} // namespace

ProfileChangeResult StoreProfileAsDefault(const WirelessProfile& profile, StoredProfiles& after) {
    return ChangeStoredProfiles(after, [&](StoredProfiles& stored) -> ProfileChangeResult {
        const int index = AddOrReplaceProfile(stored.table, stored.count, profile);
        if (index < 0)
            return {ProfileChange::Full, -1};
        stored.count = std::max(stored.count, index + 1);
        MarkDefaultProfile(Valid(stored), profile.Ssid());
        return {ProfileChange::Stored, index};
    });
}

ProfileChangeResult StoreEditedProfile(const WirelessProfile& edited, StoredProfiles& after) {
    return ChangeStoredProfiles(after, [&](StoredProfiles& stored) -> ProfileChangeResult {
        const int index = FindProfile(stored.Profiles(), edited.Ssid());
        if (index < 0)
            return {ProfileChange::Gone, -1};
        WirelessProfile& profile = stored.table[static_cast<std::size_t>(index)];
        const std::uint16_t storedDefault = profile.flags & kProfileDefault;
        profile = edited;
        profile.flags = static_cast<std::uint16_t>(
            (edited.flags & ~kProfileDefault) | storedDefault);
        return {ProfileChange::Stored, index};
    });
}

ProfileChangeResult RemoveStoredProfile(std::string_view ssid, bool wasCurrent,
                                        StoredProfiles& after) {
    return ChangeStoredProfiles(after, [&](StoredProfiles& stored) -> ProfileChangeResult {
        const int index = FindProfile(stored.Profiles(), ssid);
        if (index < 0)
            return {ProfileChange::Gone, -1};
        stored.count = RemoveProfile(Valid(stored), ssid);
        if (!wasCurrent || stored.count == 0)
            return {ProfileChange::Stored, -1};
        const int next = std::min(index, stored.count - 1);
        MarkDefaultProfile(Valid(stored), stored.table[static_cast<std::size_t>(next)].Ssid());
        return {ProfileChange::Stored, next};
    });
}

ProfileChangeResult StoreDefaultProfile(std::string_view ssid, StoredProfiles& after) {
    return ChangeStoredProfiles(after, [&](StoredProfiles& stored) -> ProfileChangeResult {
        const int index = FindProfile(stored.Profiles(), ssid);
        if (index < 0)
            return {ProfileChange::Gone, -1};
        MarkDefaultProfile(Valid(stored), ssid);
        return {ProfileChange::Stored, index};
    });
}

// --- Watching the store ------------------------------------------------------------------

class ProfileStoreWatch::Key : public AdapterKey {
public:
    Key() : AdapterKey(KEY_READ) {}
};

ProfileStoreWatch::ProfileStoreWatch() : m_key(std::make_unique<Key>()) {}

ProfileStoreWatch::~ProfileStoreWatch() = default;

bool ProfileStoreWatch::Changed() {
    if (!*m_key)
        m_key = std::make_unique<Key>(); // the adapter's key may have come since
    const std::optional<std::uint32_t> counter =
        *m_key ? orv::reg::hiveChangeCounter(m_key->get()) : std::nullopt;
    const bool changed = !m_looked || counter != m_counter;
    m_looked = true;
    m_counter = counter;
    return changed;
}
