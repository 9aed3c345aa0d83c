/*
 * Turns registry key handles and backslash paths into rows of a hive's SQLite tables, and opens,
 * creates and deletes keys there. A call first resolves its handle to a KeyRef holding the hive,
 * key id, rights and path, then splits the subkey path and walks it one component at a time
 * through the lookup cache. Writes go through write(), which joins a RegTransaction already open
 * on the thread or runs one of its own. The hive's recursive mutex covers the database work, while
 * g_hivesMutex covers the set of open handles. For the machine hive, the key's path and the
 * value's name decide which of two stores holds a value.
 */
#include "platform/win32/registry_internals.h"

#include "platform/foundation/hive_trust.h"
#include "platform/foundation/machine_root.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace orv::reg {

bool isPredefined(HKEY key) {
    return key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT;
}

// HKEY_CLASSES_ROOT is the Software\Classes key of the machine hive.
constexpr std::string_view kClassesRoot = "Software\\Classes";

namespace {

// Serials of open keys start above those of the predefined keys (1 to 3).
std::atomic<std::uint64_t> g_nextSerial{16};

} // namespace

// --- Key handles ------------------------------------------------------------------------

LONG resolve(HKEY key, KeyRef& ref) {
    // Predefined handles are plain constants, not HKEY__ objects, so they must be sorted out
    // before anything below reads through the pointer.
    if (isPredefined(key)) {
        LONG status;
        const bool user = key == HKEY_CURRENT_USER;
        ref.hive = hiveAt(hiveFilePath(user ? key : HKEY_LOCAL_MACHINE), user, status);
        if (!ref.hive)
            return status;
        ref.id = 0;
        ref.access = ref.hive->writable ? KEY_ALL_ACCESS : KEY_READ;
        // The id stays 0, the hive's root, and the prefix carries the rest: collectPath puts it
        // ahead of the caller's subkey.
        if (key == HKEY_CLASSES_ROOT)
            ref.prefix = kClassesRoot;
        // With handle values 0x80000000 to 0x80000002 this gives 1 to 3, below the 16 at which
        // serials of opened keys start, so the two ranges cannot meet in the listings map.
        ref.serial = reinterpret_cast<std::uintptr_t>(key) - 0x80000000u + 1;
        return ERROR_SUCCESS;
    }
    std::lock_guard lock(g_hivesMutex);
    // The set is searched by pointer value before the handle is dereferenced, so an unknown handle
    // is refused without being read. The fields are then copied under the lock, and the caller
    // keeps no pointer to the handle object.
    if (!key || !g_openKeys.contains(key))
        return ERROR_INVALID_HANDLE;
    ref.hive = key->hive;
    ref.id = key->id;
    ref.access = key->access;
    ref.serial = key->serial;
    ref.path = key->path;
    return ERROR_SUCCESS;
}

// openKey and createKey call this with the hive's mutex held, so the lock order is hive mutex
// first, g_hivesMutex second. Code that took them the other way round could deadlock; resolve
// releases g_hivesMutex before its callers lock the hive.
HKEY newHandle(Hive* hive, sqlite3_int64 id, DWORD access, std::string path) {
    HKEY handle = new HKEY__{hive, id, access, g_nextSerial.fetch_add(1), std::move(path)};
    std::lock_guard lock(g_hivesMutex);
    g_openKeys.insert(handle);
    return handle;
}

namespace {

// Splits a key path at backslashes; empty components (doubled or trailing
// backslashes) are passed over.
LONG splitPath(std::string_view path, std::vector<std::string_view>& parts) {
    while (!path.empty()) {
        // For "Software\Classes" the first round has end 8 and drops 9 characters, leaving
        // "Classes". In the second, find gives npos, which is cut to 7, and the prefix removed is
        // cut to 7 as well, which ends the loop.
        const auto end = std::min(path.find('\\'), path.size());
        std::string_view part = path.substr(0, end);
        if (part.size() > REG_MAX_KEY_NAME)
            return ERROR_INVALID_PARAMETER;
        // The parts are views into the path, not copies, so the caller's string must outlive them.
        if (!part.empty())
            parts.push_back(part);
        path.remove_prefix(std::min(end + 1, path.size()));
    }
    return ERROR_SUCCESS;
}

} // namespace

std::string joinPath(std::string_view base, const std::vector<std::string_view>& parts) {
    std::string path(base);
    for (std::string_view part : parts) {
        // No separator goes in front while the path is empty: "a" and "b" below the root give
        // "a\b", without a leading backslash.
        if (!path.empty())
            path += '\\';
        path += part;
    }
    return path;
}

LONG valueStore(const KeyRef& ref, std::string_view valueName, bool change, const char*& schema) {
    const Hive& hive = *ref.hive;
    // A hive that is not split keeps every value in its own file, so the name and path do not
    // matter there. The schema is set before the rights are checked, so callers must look at the
    // status before using it.
    if (!hive.splitsByTrust || machineStoreOf(ref.path, valueName) == HiveStore::System) {
        schema = "main";
        // hive.writable is not enough here: it is true when either store may be changed, so
        // write() can let a call through that this store must still refuse.
        if (change && !hive.systemWritable)
            return fail(ERROR_ACCESS_DENIED, "registry hive " + hive.path +
                                                 " may be changed by root alone");
        return ERROR_SUCCESS;
    }
    schema = "members";
    if (!hive.membersAttached)
        return fail(ERROR_ACCESS_DENIED, "the value " + std::string(valueName) +
                                             " is in the member store " +
                                             memberStorePath(hive.path) +
                                             ", which only members of its group may read");
    if (change && !hive.membersWritable)
        return fail(ERROR_ACCESS_DENIED,
                    "registry hive " + hive.memberPath + " is read-only");
    return ERROR_SUCCESS;
}

std::string valuesOfKey(const Hive& hive) {
    if (!hive.splitsByTrust)
        return "(SELECT name, type, data, 0 AS store, rowid AS pos FROM main.vals WHERE key = ?1)";
    // A row in the store its value does not belong in is never shown: a
    // member could write one into the member store (an ImagePath that root's
    // export and import would carry into the system store).
    std::string values = "(SELECT name, type, data, 0 AS store, rowid AS pos FROM main.vals "
                         "WHERE key = ?1 AND value_store(?2, name) = 0";
    // The members schema is named only when it is attached, since SQLite cannot prepare a
    // statement that names an unknown schema. The column names come from the first SELECT. Row ids
    // of the two files are unrelated, so pos orders values only within one store.
    if (hive.membersAttached)
        values += " UNION ALL SELECT name, type, data, 1, rowid FROM members.vals "
                  "WHERE key = ?1 AND value_store(?2, name) = 1";
    return values + ")";
}

// The path is bound without a copy (SQLITE_STATIC), so it must live until the statement has
// finished; a temporary string would leave it dangling.
void bindValuesOfKey(const Hive& hive, Statement& stmt, sqlite3_int64 id, const std::string& path) {
    stmt.bind(1, id);
    if (hive.splitsByTrust)
        stmt.bind(2, path);
}

namespace {

// The text is asked for before the byte count, because the conversion to UTF-8 can change the
// length. SQL NULL becomes an empty view. The view belongs to SQLite and is good only during the
// function call.
std::string_view argumentText(sqlite3_value* value) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return {text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(value))};
}

void valueStoreFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
    const HiveStore store = machineStoreOf(argumentText(arguments[0]), argumentText(arguments[1]));
    sqlite3_result_int(context, store == HiveStore::Member ? 1 : 0);
}

} // namespace

// SQLITE_DETERMINISTIC lets SQLite reuse an answer, so machineStoreOf must give the same store for
// the same path and name. SQLITE_DIRECTONLY keeps the function out of triggers and views stored in
// a hive file. The result is an SQLite code, not a Win32 status.
int registerValueStore(sqlite3* db) {
    return sqlite3_create_function_v2(db, "value_store", 2,
                                      SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
                                      nullptr, valueStoreFunction, nullptr, nullptr, nullptr);
}

bool keyExists(Hive& hive, sqlite3_int64 id) {
    // The root has no row in keys; it exists as long as the hive does.
    if (id == 0)
        return true;
    Statement stmt(hive, "SELECT 1 FROM keys WHERE id = ?");
    return stmt.bind(1, id).step();
}

LONG findChild(Hive& hive, sqlite3_int64 parent, std::string_view name, sqlite3_int64& child) {
    CachedRead result;
    const LONG status = readThroughCache(
        hive, cacheKey('k', parent, name),
        [&](CachedRead& out) {
            Statement stmt(hive, "SELECT id FROM keys WHERE parent = ? AND name = ?");
            if (stmt.bind(1, parent).bind(2, name).step()) {
                out.child = stmt.integer(0);
                return ERROR_SUCCESS;
            }
            // No row and no error means the name is absent. readThroughCache keeps that answer
            // too, so repeated lookups of a missing key can be served from the cache.
            LONG failed = stmt.status();
            return failed != ERROR_SUCCESS ? failed : ERROR_FILE_NOT_FOUND;
        },
        result);
    // After a failure child is 0, which is also the root's id, so callers must go by the status.
    child = result.child;
    return status;
}

LONG walk(Hive& hive, sqlite3_int64 from, const std::vector<std::string_view>& parts,
          sqlite3_int64& id) {
    id = from;
    for (std::string_view part : parts) {
        // The same variable serves as parent and result; this works because findChild takes the
        // parent by value. With no parts the walk ends where it began.
        if (LONG status = findChild(hive, id, part, id); status != ERROR_SUCCESS)
            return status;
    }
    return ERROR_SUCCESS;
}

// For HKEY_CLASSES_ROOT and the subkey "x" the parts are Software, Classes and x, walked from the
// hive's root. A null subkey counts as an empty path and names the key itself.
LONG collectPath(const KeyRef& ref, LPCSTR subKey, std::vector<std::string_view>& parts) {
    if (LONG status = splitPath(ref.prefix, parts); status != ERROR_SUCCESS)
        return status;
    return splitPath(subKey ? subKey : "", parts);
}

// The rights a handle gets: what was asked, if the hive file allows it.
LONG grantedAccess(const Hive& hive, DWORD desired, DWORD& granted) {
    constexpr DWORD writeRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE;
    // MAXIMUM_ALLOWED overrides any other bits asked for, and unlike an explicit write right it
    // does not fail on a read-only hive.
    if (desired & MAXIMUM_ALLOWED) {
        granted = hive.writable ? KEY_ALL_ACCESS : KEY_READ;
        return ERROR_SUCCESS;
    }
    if ((desired & writeRights) && !hive.writable)
        return fail(ERROR_ACCESS_DENIED, "registry hive " + hive.path + " is read-only");
    granted = desired;
    return ERROR_SUCCESS;
}

// What opening and creating share: the key the path starts from, the path's
// parts and the rights the new handle gets.
struct KeyRequest {
    // The parts may point into ref.prefix as well as the caller's subkey. A copied or moved
    // request could therefore hold views into the old one, so it is filled in place and passed by
    // reference.
    KeyRef ref;
    std::vector<std::string_view> parts;
    DWORD granted = 0;
};

LONG prepareKeyRequest(HKEY key, LPCSTR subKey, DWORD desired, HKEY* result, KeyRequest& request) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (LONG status = resolve(key, request.ref); status != ERROR_SUCCESS)
        return status;
    if (LONG status = collectPath(request.ref, subKey, request.parts); status != ERROR_SUCCESS)
        return status;
    return grantedAccess(*request.ref.hive, desired, request.granted);
}

LONG openKey(HKEY key, LPCSTR subKey, DWORD desired, HKEY* result) {
    KeyRequest request;
    if (LONG status = prepareKeyRequest(key, subKey, desired, result, request);
        status != ERROR_SUCCESS)
        return status;
    const KeyRef& ref = request.ref;
    const auto& parts = request.parts;
    const DWORD granted = request.granted;
    std::lock_guard lock(ref.hive->mutex);
    // A handle can outlive its key. Without this check an empty path would open a deleted key, and
    // a longer one would report a missing subkey instead of ERROR_KEY_DELETED.
    if (!keyExists(*ref.hive, ref.id))
        return ERROR_KEY_DELETED;
    sqlite3_int64 id;
    if (LONG status = walk(*ref.hive, ref.id, parts, id); status != ERROR_SUCCESS)
        return status;
    *result = newHandle(ref.hive, id, granted, joinPath(ref.path, parts));
    return ERROR_SUCCESS;
}

LONG createKey(HKEY key, LPCSTR subKey, DWORD desired, HKEY* result, DWORD* disposition) {
    KeyRequest request;
    if (LONG status = prepareKeyRequest(key, subKey, desired, result, request);
        status != ERROR_SUCCESS)
        return status;
    const KeyRef& ref = request.ref;
    const auto& parts = request.parts;
    const DWORD granted = request.granted;
    // An empty path only reopens the key itself, so it needs no right to create subkeys.
    if (!parts.empty() && !(ref.access & KEY_CREATE_SUB_KEY))
        return ERROR_ACCESS_DENIED;
    Hive& hive = *ref.hive;
    std::lock_guard lock(hive.mutex);
    sqlite3_int64 id = ref.id;
    bool created = false;
    // BEGIN IMMEDIATE takes the write lock before the first lookup, so no other process can add
    // the same key between the search and the insert. Since the lookups then run inside a
    // transaction, readThroughCache does not store them, and ids not yet committed stay out of the
    // cache.
    LONG status = write(hive, [&] {
        if (!keyExists(hive, id))
            return ERROR_KEY_DELETED;
        for (std::string_view part : parts) {
            sqlite3_int64 child;
            LONG found = findChild(hive, id, part, child);
            // For "a\b\c" with only "a" present, "a" is found, then "b" and "c" are inserted, each
            // below the last. If an insert fails, write() rolls back its own transaction; within a
            // RegTransaction the earlier inserts stay until that one ends.
            if (found == ERROR_FILE_NOT_FOUND) {
                Statement insert(hive, "INSERT INTO keys(parent, name) VALUES(?, ?)");
                if (LONG inserted = insert.bind(1, id).bind(2, part).run();
                    inserted != ERROR_SUCCESS)
                    return inserted;
                // The hive's mutex is held, so no other thread can insert on this connection
                // between the INSERT and this call.
                child = sqlite3_last_insert_rowid(hive.db);
                created = true;
            } else if (found != ERROR_SUCCESS) {
                return found;
            }
            id = child;
        }
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS)
        return status;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = newHandle(&hive, id, granted, joinPath(ref.path, parts));
    return ERROR_SUCCESS;
}

// Copies a name into a caller's character buffer, Win32 enumeration style:
// the size goes in with room for the terminator and comes out without it.
LONG copyName(std::string_view name, LPSTR buffer, DWORD* chars) {
    if (!chars)
        return ERROR_INVALID_PARAMETER;
    // The name "abc" needs a count of at least 4. With 3 the call fails and reports 3, so the
    // caller has to add room for the terminator before trying again. A null buffer also gives
    // ERROR_MORE_DATA, whereas copyData treats it as success.
    if (!buffer || *chars <= name.size()) {
        *chars = static_cast<DWORD>(name.size());
        return ERROR_MORE_DATA;
    }
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
    *chars = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Copies value data into a caller's buffer; with no buffer only the size.
LONG copyData(std::string_view data, BYTE* buffer, DWORD* size) {
    if (buffer && !size)
        return ERROR_INVALID_PARAMETER;
    if (!size)
        return ERROR_SUCCESS;
    const DWORD stored = static_cast<DWORD>(data.size());
    // With 4 bytes stored and room for 2, the size becomes 4 and the buffer is left untouched.
    if (buffer && *size < stored) {
        *size = stored;
        return ERROR_MORE_DATA;
    }
    if (buffer && stored > 0)
        std::memcpy(buffer, data.data(), stored);
    *size = stored;
    return ERROR_SUCCESS;
}

// Starts no transaction of its own, so the deletes are atomic only when the caller runs this
// inside write() or a RegTransaction.
LONG deleteSubtree(Hive& hive, sqlite3_int64 id, bool includingSelf) {
    if (!hive.systemWritable)
        return fail(ERROR_ACCESS_DENIED, "registry hive " + hive.path +
                                             " may be changed by root alone");
    if (hive.membersAttached && hive.membersWritable) {
        Statement memberValues(hive, R"sql(
            WITH RECURSIVE below(id) AS (SELECT ?1 UNION ALL
                SELECT keys.id FROM main.keys JOIN below ON keys.parent = below.id)
            DELETE FROM members.vals WHERE key IN (SELECT id FROM below) AND (?2 OR key <> ?1))sql");
        if (LONG status = memberValues.bind(1, id).bind(2, includingSelf).run();
            status != ERROR_SUCCESS)
            return status;
    }
    // Values go before keys, because the recursion finds the subtree through the rows of keys;
    // once those are gone the values could no longer be found. In a chain 5, 6, 7 started at 5,
    // below holds all three ids, and with includingSelf false the last condition spares 5.
    Statement values(hive, R"sql(
        WITH RECURSIVE below(id) AS (SELECT ?1 UNION ALL
            SELECT keys.id FROM keys JOIN below ON keys.parent = below.id)
        DELETE FROM vals WHERE key IN (SELECT id FROM below) AND (?2 OR key <> ?1))sql");
    if (LONG status = values.bind(1, id).bind(2, includingSelf).run(); status != ERROR_SUCCESS)
        return status;
    Statement keys(hive, R"sql(
        WITH RECURSIVE below(id) AS (SELECT ?1 UNION ALL
            SELECT keys.id FROM keys JOIN below ON keys.parent = below.id)
        DELETE FROM keys WHERE id IN (SELECT id FROM below) AND (?2 OR id <> ?1))sql");
    return keys.bind(1, id).bind(2, includingSelf).run();
}

// --- Transactions ---------------------------------------------------------------------

RegTransaction::RegTransaction(HKEY hiveOrKey, TransactionLock lock) {
    KeyRef ref;
    m_status = resolve(hiveOrKey, ref);
    if (m_status != ERROR_SUCCESS)
        return;
    if (!ref.hive->writable) {
        m_status = fail(ERROR_ACCESS_DENIED, "registry hive " + ref.hive->path + " is read-only");
        return;
    }
    // Locked by hand because the lock outlasts the constructor: the destructor releases it, and
    // must run on the same thread. m_hive is set only once everything has succeeded, so a failed
    // constructor leaves the destructor nothing to unlock.
    ref.hive->mutex.lock();
    // Only the outermost transaction issues a BEGIN. A nested one joins it whatever lock it asks
    // for, so asking for Exclusive inside an Immediate one changes nothing.
    if (ref.hive->transactionDepth == 0) {
        m_status = execute(*ref.hive, lock == TransactionLock::Exclusive ? "BEGIN EXCLUSIVE"
                                                                         : "BEGIN IMMEDIATE");
        if (m_status != ERROR_SUCCESS) {
            ref.hive->mutex.unlock();
            return;
        }
        ref.hive->transactionDoomed = false;
    }
    ++ref.hive->transactionDepth;
    m_hive = ref.hive;
}

RegTransaction::~RegTransaction() {
    if (!m_hive)
        return;
    if (!m_done) {
        // Leaving uncommitted undoes the whole outermost transaction.
        m_hive->transactionDoomed = true;
        // Listings taken during the transaction may show rows that the rollback removes; moving
        // this count marks them as out of date.
        ++m_hive->localChanges;
        if (--m_hive->transactionDepth == 0)
            execute(*m_hive, "ROLLBACK");
    }
    // The mutex is held until the object goes, even after commit(), so other threads wait for the
    // end of the scope rather than for the commit.
    m_hive->mutex.unlock();
}

LONG RegTransaction::commit() {
    // A second commit gives ERROR_INVALID_HANDLE; a transaction that never began gives the reason
    // its constructor kept.
    if (!m_hive || m_done)
        return m_status != ERROR_SUCCESS ? m_status : ERROR_INVALID_HANDLE;
    m_done = true;
    // Success from a nested commit does not mean the changes are in the file: the outermost
    // transaction can still roll them back.
    if (--m_hive->transactionDepth > 0)
        return ERROR_SUCCESS;
    ++m_hive->localChanges; // committed or rolled back, the state moves on
    // A nested transaction left without a commit has doomed the whole, so the outermost commit
    // undoes everything and reports ERROR_CANTWRITE.
    if (m_hive->transactionDoomed) {
        execute(*m_hive, "ROLLBACK");
        return ERROR_CANTWRITE;
    }
    LONG status = execute(*m_hive, "COMMIT");
    // A COMMIT that fails, for instance because the file is busy, can leave SQLite's transaction
    // open, and the next BEGIN would then fail.
    if (status != ERROR_SUCCESS)
        execute(*m_hive, "ROLLBACK");
    return status;
}

std::optional<std::uint32_t> hiveChangeCounter(HKEY hive) {
    KeyRef ref;
    if (resolve(hive, ref) != ERROR_SUCCESS)
        return std::nullopt;
    return changeCounter(*ref.hive);
}

void forgetCachedValue(HKEY key, LPCSTR valueName) {
    KeyRef ref;
    // For HKEY_CLASSES_ROOT the id is that of the hive's root, not of Software\Classes, so erasing
    // by it would hit the wrong key's entries.
    if (resolve(key, ref) != ERROR_SUCCESS || !ref.prefix.empty())
        return;
    std::lock_guard lock(ref.hive->mutex);
    ref.hive->cache.erase(cacheKey('v', ref.id, valueName ? valueName : "")); // wipes it
    // Listings of the key hold its values' data too: they go (and are wiped
    // once no call still reads them).
    std::lock_guard listingsLock(ref.hive->listingsMutex);
    // Matched by key id rather than serial, since several handles may be open on the same key,
    // each with its own listing.
    std::erase_if(ref.hive->listings, [&](const auto& entry) {
        return entry.second.listing && entry.second.listing->key == ref.id;
    });
}

std::string lastHiveError() {
    return t_lastHiveError;
}

std::string hiveProblem(HKEY hive) {
    KeyRef ref;
    // Cleared first so that a reason left by an earlier call on this thread is not taken for this
    // one's.
    t_lastHiveError.clear();
    const LONG status = resolve(hive, ref);
    if (status == ERROR_SUCCESS)
        return {};
    const std::string why = t_lastHiveError;
    switch (status) {
    case ERROR_ACCESS_DENIED:
        return why.empty() ? "access is denied" : "access is denied: " + why;
    case ERROR_NOT_ENOUGH_MEMORY:
        return "not enough memory";
    default:
        // A handle that is not open fails without recording a reason, so ERROR_INVALID_HANDLE,
        // which is 6, reads "registry error 6".
        return why.empty() ? "registry error " + std::to_string(status) : why;
    }
}

// Every handle other than HKEY_CURRENT_USER gets the machine hive's file, HKEY_CLASSES_ROOT
// included, as it is a key within that hive.
std::string hiveFilePath(HKEY hive) {
    if (hive == HKEY_CURRENT_USER)
        return (userStateDir() / "HKEY_CURRENT_USER.db").string();
    return (machineRoot() / "registry" / "HKEY_LOCAL_MACHINE.db").string();
}

} // namespace orv::reg
