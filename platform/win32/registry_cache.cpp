#include "platform/win32/registry_internals.h"

#include <unistd.h>

namespace orv::reg {

// --- The lookup cache -----------------------------------------------------------------------
//
// The link monitor reads a value every 500 ms; a read through SQLite costs a
// round of file locks each time. SQLite bumps the file change counter (offset
// 24 of the header, rollback journal mode) at every commit of any process, so
// lookups are kept until it moves. The counter that goes with cached results is
// read under the same shared lock as the results themselves.

namespace {

std::optional<std::uint32_t> fileCounter(int fd) {
    BYTE bytes[4];
    if (fd < 0 || ::pread(fd, bytes, sizeof bytes, 24) != 4)
        return std::nullopt;
    return std::uint32_t(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
}

} // namespace

// With a member store, the sum of both files' counters: each commit moves one
// of them by one, so the sum moves with every commit to either.
std::optional<std::uint32_t> changeCounter(const Hive& hive) {
    const auto own = fileCounter(hive.counterFd);
    if (!own || !hive.membersAttached)
        return own;
    const auto members = fileCounter(hive.memberCounterFd);
    if (!members)
        return std::nullopt;
    return *own + *members;
}

std::string cacheKey(char kind, sqlite3_int64 id, std::string_view name) {
    std::string key = kind + std::to_string(id) + '/';
    for (char c : name) // names compare as SQLite's NOCASE does: ASCII letters fold
        key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    return key;
}

// The cached result, if nothing was committed since it was read. Inside a
// transaction of this connection the cache is never used.
const CachedRead* cached(Hive& hive, const std::string& key) {
    if (!sqlite3_get_autocommit(hive.db))
        return nullptr;
    const auto counter = changeCounter(hive);
    if (!counter || counter != hive.cacheCounter) {
        hive.cache.clear();
        hive.cacheCounter.reset();
        return nullptr;
    }
    const auto found = hive.cache.find(key);
    return found == hive.cache.end() ? nullptr : &found->second;
}

// --- Enumeration by index ---------------------------------------------------------------

namespace {

// Reads a key's listing in one read transaction and stamps it with the file
// counter seen under that transaction's lock; inside the thread's own
// transaction, as the key stands there.
LONG readListing(Hive& hive, sqlite3_int64 id, const std::string& path, Listing& out) {
    const bool ownRead = sqlite3_get_autocommit(hive.db) != 0;
    if (ownRead) {
        if (LONG status = execute(hive, "BEGIN"); status != ERROR_SUCCESS)
            return status;
    }
    LONG status;
    {
        Statement subkeys(hive, "SELECT name FROM keys WHERE parent = ? ORDER BY name");
        subkeys.bind(1, id);
        while (subkeys.step())
            out.subkeys.emplace_back(subkeys.text(0));
        status = subkeys.status();
    }
    if (status == ERROR_SUCCESS) {
        Statement values(hive, "SELECT name, type, data FROM " + valuesOfKey(hive) +
                                   " ORDER BY store, pos");
        bindValuesOfKey(hive, values, id, path);
        while (values.step()) {
            out.valueNames.emplace_back(values.text(0));
            out.valueTypes.push_back(static_cast<DWORD>(values.integer(1)));
            out.valueData.emplace_back(values.blob(2));
        }
        status = values.status();
    }
    out.key = id;
    out.keyGone = status == ERROR_SUCCESS && out.subkeys.empty() && out.valueNames.empty() &&
                  !keyExists(hive, id);
    out.fileCounter = changeCounter(hive);
    out.localChanges = hive.localChanges;
    if (ownRead)
        execute(hive, "COMMIT");
    return status;
}

// Whether the handle of this serial is still open (a key closed by another
// thread during the call must not get a listing that nobody ever lets go).
bool handleOpen(HKEY handle, std::uint64_t serial) {
    if (serial < 16)
        return true; // a predefined key
    std::lock_guard lock(g_hivesMutex);
    return g_openKeys.contains(handle) && handle->serial == serial;
}

} // namespace

LONG listingFor(Hive& hive, HKEY handle, const KeyRef& ref, sqlite3_int64 id,
                std::shared_ptr<const Listing>& listing) {
    const auto counter = changeCounter(hive);
    {
        std::lock_guard lock(hive.listingsMutex);
        if (const auto found = hive.listings.find(ref.serial); found != hive.listings.end()) {
            const auto& kept = found->second.listing;
            if (kept && kept->key == id && counter && kept->fileCounter == counter &&
                kept->localChanges == hive.localChanges) {
                listing = kept;
                return ERROR_SUCCESS;
            }
        }
    }
    auto fresh = std::make_shared<Listing>();
    // The key listed is the handle's own, or for a predefined key the one it stands for.
    const std::string path = ref.prefix.empty() ? ref.path : ref.prefix;
    if (LONG status = readListing(hive, id, path, *fresh); status != ERROR_SUCCESS)
        return status;
    if (fresh->fileCounter) {
        // Checked under the listings' lock, which a close takes after the handle is gone.
        std::lock_guard lock(hive.listingsMutex);
        if (handleOpen(handle, ref.serial))
            hive.listings[ref.serial] = HandleListing{fresh};
    }
    listing = std::move(fresh);
    return ERROR_SUCCESS;
}

void walkEnded(Hive& hive, std::uint64_t serial, ListingKind kind,
               const std::shared_ptr<const Listing>& listing) {
    std::lock_guard lock(hive.listingsMutex);
    const auto found = hive.listings.find(serial);
    if (found == hive.listings.end() || found->second.listing != listing)
        return;
    (kind == ListingKind::Subkeys ? found->second.subkeysDone : found->second.valuesDone) = true;
    if (found->second.subkeysDone && found->second.valuesDone)
        hive.listings.erase(found);
}

} // namespace orv::reg
