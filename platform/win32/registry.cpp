/*
 * Carries out the Win32 registry calls as SQL on a hive's SQLite connection. A call resolves its
 * handle to a KeyRef (hive, key id, access rights and, for the classes root, a path prefix),
 * checks what it needs of it, and then holds the hive's mutex until it returns. Value lookups go
 * through the hive's read cache; changes run inside write(), so their checks and their SQL form
 * one transaction. Enumeration by index reads from a listing kept per handle, which is why closing
 * a handle must also drop its listing.
 */
#include "platform/win32/registry_internals.h"

#include <vector>

using namespace orv::reg;

// --- The Win32 calls ------------------------------------------------------------------------

LONG RegOpenKeyA(HKEY key, LPCSTR subKey, HKEY* result) {
    return openKey(key, subKey, MAXIMUM_ALLOWED, result);
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, DWORD desired, HKEY* result) {
    return openKey(key, subKey, desired, result);
}

LONG RegCreateKeyA(HKEY key, LPCSTR subKey, HKEY* result) {
    return createKey(key, subKey, MAXIMUM_ALLOWED, result, nullptr);
}

// The class name goes no further than this call, which is why RegEnumKeyExA and RegQueryInfoKeyA
// report an empty class.
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, DWORD desired, void*,
                     HKEY* result, DWORD* disposition) {
    return createKey(key, subKey, desired, result, disposition);
}

LONG RegCloseKey(HKEY key) {
    // Predefined keys are constants, not allocated objects, so they must be turned away before
    // anything below dereferences or deletes the handle.
    if (isPredefined(key))
        return ERROR_SUCCESS;
    {
        std::lock_guard lock(g_hivesMutex);
        // Membership in the set decides validity, by pointer value alone, so a stale handle is
        // never dereferenced. When two threads close the same handle, one erase returns 1 and that
        // thread alone goes on to delete.
        if (!key || g_openKeys.erase(key) == 0)
            return ERROR_INVALID_HANDLE;
    }
    {
        // Comes after the handle has left g_openKeys: listingFor checks that set under this mutex
        // before it keeps a listing, so a late one is either erased here or not kept. The two
        // locks are taken in turn, not nested, because listingFor takes g_hivesMutex while holding
        // this one; the opposite nesting here could deadlock.
        std::lock_guard lock(key->hive->listingsMutex);
        key->hive->listings.erase(key->serial);
    }
    delete key;
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (LONG status = resolve(key, ref); status != ERROR_SUCCESS)
        return status;
    if (!(ref.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    if (!ref.prefix.empty())
        return ERROR_FILE_NOT_FOUND; // the classes root itself holds no values here
    Hive& hive = *ref.hive;
    // The connection is opened with SQLITE_OPEN_NOMUTEX, so SQLite does no locking of its own and
    // this mutex is what keeps threads apart on it. It guards the read cache as well.
    std::lock_guard lock(hive.mutex);
    const std::string_view name = valueName ? valueName : "";
    const char* schema = nullptr;
    // Yields the schema whose vals table is to be used. It is spliced into the SQL text because
    // SQLite can bind values but not schema names.
    if (LONG status = valueStore(ref, name, false, schema); status != ERROR_SUCCESS)
        return status;
    CachedRead value;
    // The cache key folds ASCII case as the table's NOCASE does: key id 12 and "Path" give
    // "v12/path", so "PATH" finds the same entry.
    readThroughCache(
        hive, cacheKey('v', ref.id, name),
        [&](CachedRead& out) {
            Statement stmt(hive, std::string("SELECT type, data FROM ") + schema +
                                     ".vals WHERE key = ? AND name = ?");
            // A false step() means either no row or an error, and status() tells them apart. With
            // no row, the key itself is looked up, so that a missing value and a deleted key get
            // different codes.
            if (!stmt.bind(1, ref.id).bind(2, name).step()) {
                if (LONG status = stmt.status(); status != ERROR_SUCCESS)
                    return status;
                return keyExists(hive, ref.id) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
            }
            out.type = static_cast<DWORD>(stmt.integer(0));
            out.data = stmt.blob(1);
            return ERROR_SUCCESS;
        },
        value);
    if (value.status != ERROR_SUCCESS)
        return value.status;
    // Stored before the copy, so a caller whose buffer proves too small still learns the type.
    if (type)
        *type = value.type;
    return copyData(value.data, data, size);
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
    // Null data with size 0 passes, as an empty value; a size of exactly REG_MAX_VALUE_DATA is
    // still accepted.
    if ((!data && size > 0) || size > REG_MAX_VALUE_DATA)
        return ERROR_INVALID_PARAMETER;
    const std::string_view name = valueName ? valueName : "";
    if (name.size() > REG_MAX_VALUE_NAME)
        return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (LONG status = resolve(key, ref); status != ERROR_SUCCESS)
        return status;
    if (!(ref.access & KEY_SET_VALUE) || !ref.prefix.empty())
        return ERROR_ACCESS_DENIED;
    Hive& hive = *ref.hive;
    std::lock_guard lock(hive.mutex);
    const char* schema = nullptr;
    if (LONG status = valueStore(ref, name, true, schema); status != ERROR_SUCCESS)
        return status;
    return write(hive, [&] {
        // Checked in the same transaction as the insert. The vals table has no foreign key to
        // keys, so a key deleted in between would leave a value row belonging to nothing.
        if (!keyExists(hive, ref.id))
            return ERROR_KEY_DELETED;
        // An update keeps the value's place in the enumeration order.
        Statement stmt(hive, std::string("INSERT INTO ") + schema +
                                 R"sql(.vals(key, name, type, data) VALUES(?, ?, ?, ?)
            ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data)sql");
        // The conflict is found ignoring case and the name is not updated: writing "PATH" over
        // "Path" replaces type and data but keeps the spelling "Path".
        return stmt.bind(1, ref.id).bind(2, name).bind(3, type).bindBlob(4, data, size).run();
    });
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
    KeyRef ref;
    if (LONG status = resolve(key, ref); status != ERROR_SUCCESS)
        return status;
    if (!(ref.access & KEY_SET_VALUE) || !ref.prefix.empty())
        return ERROR_ACCESS_DENIED;
    Hive& hive = *ref.hive;
    std::lock_guard lock(hive.mutex);
    const char* schema = nullptr;
    if (LONG status = valueStore(ref, valueName ? valueName : "", true, schema);
        status != ERROR_SUCCESS)
        return status;
    return write(hive, [&] {
        Statement stmt(hive, std::string("DELETE FROM ") + schema + ".vals WHERE key = ? AND name = ?");
        if (LONG status = stmt.bind(1, ref.id).bind(2, valueName ? valueName : "").run();
            status != ERROR_SUCCESS)
            return status;
        // Counts the rows of the DELETE just run, so it must be read before another statement
        // changes rows. Zero means that the name or the whole key is absent.
        if (sqlite3_changes(hive.db) > 0)
            return ERROR_SUCCESS;
        return keyExists(hive, ref.id) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    });
}

namespace {

LONG deleteKey(HKEY key, LPCSTR subKey, bool tree) {
    KeyRef ref;
    if (LONG status = resolve(key, ref); status != ERROR_SUCCESS)
        return status;
    std::vector<std::string_view> parts;
    if (LONG status = collectPath(ref, subKey, parts); status != ERROR_SUCCESS)
        return status;
    // Without a subkey name, a tree deletion empties the handle's key and leaves the key itself in
    // place.
    const bool onlyBelow = tree && (!subKey || !*subKey);
    if (!ref.hive->writable)
        return fail(ERROR_ACCESS_DENIED, "registry hive " + ref.hive->path + " is read-only");
    Hive& hive = *ref.hive;
    std::lock_guard lock(hive.mutex);
    return write(hive, [&] {
        sqlite3_int64 id;
        // The path is walked inside the transaction, so the id found is still the right one when
        // the rows go. If the walk fails because the starting key is gone, that is reported
        // instead.
        if (LONG status = walk(hive, ref.id, parts, id); status != ERROR_SUCCESS)
            return keyExists(hive, ref.id) ? status : ERROR_KEY_DELETED;
        // Id 0 stands for the root, which may be emptied but not removed.
        if (id == 0 && !onlyBelow)
            return ERROR_ACCESS_DENIED; // a hive's root cannot go
        if (!tree) {
            Statement children(hive, "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
            if (children.bind(1, id).step())
                return ERROR_ACCESS_DENIED;
        }
        return deleteSubtree(hive, id, !onlyBelow);
    });
}

} // namespace

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    return deleteKey(key, subKey, false);
}

LONG RegDeleteTreeA(HKEY key, LPCSTR subKey) {
    return deleteKey(key, subKey, true);
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* nameChars, DWORD*, LPSTR keyClass,
                   DWORD* classChars, void*) {
    KeyRef ref;
    if (LONG status = resolve(key, ref); status != ERROR_SUCCESS)
        return status;
    if (!(ref.access & KEY_ENUMERATE_SUB_KEYS))
        return ERROR_ACCESS_DENIED;
    Hive& hive = *ref.hive;
    std::lock_guard lock(hive.mutex);
    sqlite3_int64 id = ref.id;
    std::vector<std::string_view> parts;
    if (LONG status = collectPath(ref, nullptr, parts); status != ERROR_SUCCESS)
        return status;
    // For the classes root, ref.id is not the key to list; the prefix parts lead from it to the
    // one that is.
    if (LONG status = walk(hive, ref.id, parts, id); status != ERROR_SUCCESS)
        return status;
    std::shared_ptr<const Listing> listing;
    // A change to the hive makes the next call read a new listing, so indexes shift: with A, B and
    // C, deleting A after index 0 leaves B and C, and index 1 then gives C. The shared pointer
    // keeps this listing alive if another thread closes the handle meanwhile.
    if (LONG status = listingFor(hive, key, ref, id, listing); status != ERROR_SUCCESS)
        return status;
    if (index >= listing->subkeys.size()) {
        // Running past the end marks this half of the listing as done; it is let go once subkeys
        // and values have both been walked to the end.
        walkEnded(hive, ref.serial, ListingKind::Subkeys, listing);
        return listing->keyGone ? ERROR_KEY_DELETED : ERROR_NO_MORE_ITEMS;
    }
    if (keyClass && classChars && *classChars > 0)
        keyClass[0] = '\0';
    if (classChars)
        *classChars = 0;
    return copyName(listing->subkeys[index], name, nameChars);
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, DWORD* nameChars, DWORD*, DWORD* type,
                   BYTE* data, DWORD* size) {
    KeyRef ref;
    if (LONG status = resolve(key, ref); status != ERROR_SUCCESS)
        return status;
    if (!(ref.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    if (!ref.prefix.empty())
        return ERROR_NO_MORE_ITEMS;
    Hive& hive = *ref.hive;
    std::lock_guard lock(hive.mutex);
    std::shared_ptr<const Listing> listing;
    if (LONG status = listingFor(hive, key, ref, ref.id, listing); status != ERROR_SUCCESS)
        return status;
    if (index >= listing->valueNames.size()) {
        walkEnded(hive, ref.serial, ListingKind::Values, listing);
        return listing->keyGone ? ERROR_KEY_DELETED : ERROR_NO_MORE_ITEMS;
    }
    // Name, type and data come from one listing, hence from the same read. A name that cannot be
    // copied ends the call before type or data is touched.
    if (LONG status = copyName(listing->valueNames[index], name, nameChars);
        status != ERROR_SUCCESS)
        return status;
    if (type)
        *type = listing->valueTypes[index];
    return copyData(listing->valueData[index], data, size);
}

LONG RegQueryInfoKeyA(HKEY key, LPSTR keyClass, DWORD* classChars, DWORD*, DWORD* subKeys,
                      DWORD* maxSubKeyChars, DWORD* maxClassChars, DWORD* values,
                      DWORD* maxValueNameChars, DWORD* maxValueBytes,
                      DWORD* securityDescriptorBytes, void*) {
    KeyRef ref;
    if (LONG status = resolve(key, ref); status != ERROR_SUCCESS)
        return status;
    if (!(ref.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    Hive& hive = *ref.hive;
    std::lock_guard lock(hive.mutex);
    sqlite3_int64 id;
    std::vector<std::string_view> parts;
    if (LONG status = collectPath(ref, nullptr, parts); status != ERROR_SUCCESS)
        return status;
    if (LONG status = walk(hive, ref.id, parts, id); status != ERROR_SUCCESS)
        return status;
    // A handle can outlive its key, and the counts below would then come out as plain zeros.
    if (!keyExists(hive, id))
        return ERROR_KEY_DELETED;
    // max() over no rows is NULL, which coalesce turns into 0 for a key without subkeys.
    Statement keyStats(hive, "SELECT count(*), coalesce(max(length(name)), 0) FROM keys "
                             "WHERE parent = ?");
    if (!keyStats.bind(1, id).step())
        return keyStats.status();
    Statement valueStats(hive, std::string("SELECT count(*), coalesce(max(length(name)), 0), "
                                           "coalesce(max(length(data)), 0) FROM ") +
                                   valuesOfKey(hive));
    const std::string path = joinPath(ref.path, parts); // bound, not copied: kept to the step
    bindValuesOfKey(hive, valueStats, id, path);
    // An aggregate without GROUP BY yields one row even when nothing matches, so no row here means
    // an error.
    if (!valueStats.step())
        return valueStats.status();
    // Each output is optional. They are filled in after both queries have succeeded, so a failed
    // call leaves them untouched.
    auto put = [](DWORD* out, sqlite3_int64 value) {
        if (out)
            *out = static_cast<DWORD>(value);
    };
    if (keyClass && classChars && *classChars > 0)
        keyClass[0] = '\0';
    put(classChars, 0);
    put(maxClassChars, 0);
    put(securityDescriptorBytes, 0);
    put(subKeys, keyStats.integer(0));
    put(maxSubKeyChars, keyStats.integer(1));
    put(values, valueStats.integer(0));
    put(maxValueNameChars, valueStats.integer(1));
    put(maxValueBytes, valueStats.integer(2));
    return ERROR_SUCCESS;
}

