// What the registry's units share: the open hive, its prepared statements,
// the key handles and the lookup cache. Not for use outside the registry.
#pragma once

#include "platform/win32/registry.h"

#include <sqlite3.h>
#include <string.h> // explicit_bzero

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orv::reg {
struct Hive;
}

// Open keys are HKEY__ objects; the predefined HKEY values are not.
struct HKEY__ {
    orv::reg::Hive* hive;
    sqlite3_int64 id; // 0 is the hive's root
    DWORD access;
    std::uint64_t serial; // names the handle's listing, never reused
    std::string path;     // below the hive root, for the store of its values
};

namespace orv::reg {

extern thread_local std::string t_lastHiveError;

// What a lookup found: a child key's id, or a value's type and data. Value
// data may be a secret (a pass phrase): every copy is wiped when it goes.
struct CachedRead {
    LONG status = ERROR_SUCCESS;
    sqlite3_int64 child = 0;
    DWORD type = REG_NONE;
    std::string data;

    CachedRead() = default;
    CachedRead(const CachedRead&) = default;
    CachedRead& operator=(const CachedRead& other) {
        if (this != &other) {
            wipe();
            status = other.status;
            child = other.child;
            type = other.type;
            data = other.data;
        }
        return *this;
    }
    ~CachedRead() { wipe(); }

    void wipe() {
        if (!data.empty())
            ::explicit_bzero(data.data(), data.size());
    }
};

// What enumerations by index walk for one handle: the key's subkeys by name,
// and its values in the order they were first written, with their type and
// data. Both are read at once (a walk of a tree wants both of each key) and
// kept while the hive stays unchanged, so that every index costs the same; a
// change by any process means a new listing, in which indexes may have
// shifted. A listing is never changed once taken. Value data may be a secret:
// it is wiped when the listing goes.
struct Listing {
    sqlite3_int64 key = 0;
    bool keyGone = false;
    std::optional<std::uint32_t> fileCounter; // none: good for the one call only
    std::uint64_t localChanges = 0;
    std::vector<std::string> subkeys;
    std::vector<std::string> valueNames;
    std::vector<DWORD> valueTypes;
    std::vector<std::string> valueData;

    Listing() = default;
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    ~Listing() {
        for (std::string& data : valueData)
            ::explicit_bzero(data.data(), data.size());
    }
};

// A handle's listing, let go once both its walks have run past their end.
struct HandleListing {
    std::shared_ptr<const Listing> listing;
    bool subkeysDone = false;
    bool valuesDone = false;
};

// One open hive: its file, and for the machine hive the member store's file
// attached to the same connection as the schema "members" (see hive_trust.h),
// so that a transaction spans both. Its statements are prepared once; the
// recursive mutex serialises the process's threads and is held for a
// RegTransaction's life. Lookups are cached until any process commits a
// change to either file.
struct Hive {
    std::string path;
    sqlite3* db = nullptr;
    bool writable = false;       // some store of it may be changed by this process
    bool systemWritable = false; // the hive's own file (the system store) may be
    bool splitsByTrust = false;  // the machine hive: values go to their store
    std::string memberPath;      // the member store's file, when attached
    bool membersAttached = false;
    bool membersWritable = false;
    int counterFd = -1; // reads the file change counter without SQLite's locks
    int memberCounterFd = -1;
    std::optional<std::uint32_t> cacheCounter;
    std::unordered_map<std::string, CachedRead> cache;
    std::recursive_mutex mutex;
    int transactionDepth = 0;
    bool transactionDoomed = false;
    std::map<std::string, sqlite3_stmt*, std::less<>> statements;
    // Moves with every change this process makes to the file and every
    // rollback: the file's counter does not show changes not committed yet.
    std::uint64_t localChanges = 0;
    // By handle serial. Its own mutex, held only to look up or swap an entry,
    // so that closing a key never waits for another thread's transaction.
    std::mutex listingsMutex;
    std::unordered_map<std::uint64_t, HandleListing> listings;

    ~Hive() {
        for (auto& [sql, stmt] : statements)
            sqlite3_finalize(stmt);
        sqlite3_close(db);
        if (counterFd >= 0)
            ::close(counterFd);
        if (memberCounterFd >= 0)
            ::close(memberCounterFd);
    }
};

// --- Status mapping and diagnostics (registry_hive.cpp) ------------------------------

// Keeps the reason for lastHiveError() and returns the status.
LONG fail(LONG status, std::string why);
LONG statusFromSqlite(Hive& hive, int rc);

// --- Statements -----------------------------------------------------------------------

// A prepared statement of the hive, reset and unbound when the scope ends.
class Statement {
public:
    Statement(Hive& hive, std::string_view sql) : m_hive(hive) {
        auto found = hive.statements.find(sql);
        if (found != hive.statements.end()) {
            m_stmt = found->second;
            return;
        }
        m_rc = sqlite3_prepare_v3(hive.db, sql.data(), static_cast<int>(sql.size()),
                                  SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr);
        if (m_rc == SQLITE_OK)
            hive.statements.emplace(std::string(sql), m_stmt);
    }
    ~Statement() {
        if (m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, sqlite3_int64 value) {
        if (m_rc == SQLITE_OK)
            m_rc = sqlite3_bind_int64(m_stmt, index, value);
        return *this;
    }
    Statement& bind(int index, std::string_view text) {
        if (m_rc == SQLITE_OK)
            m_rc = sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                                     SQLITE_STATIC);
        return *this;
    }
    Statement& bindBlob(int index, const BYTE* data, DWORD size) {
        static const BYTE empty = 0;
        if (m_rc == SQLITE_OK)
            m_rc = sqlite3_bind_blob(m_stmt, index, data ? data : &empty, static_cast<int>(size),
                                     SQLITE_STATIC);
        return *this;
    }

    // True while a row is there; false at the end or on error (see status()).
    bool step() {
        if (m_rc != SQLITE_OK && m_rc != SQLITE_ROW)
            return false;
        m_rc = sqlite3_step(m_stmt);
        return m_rc == SQLITE_ROW;
    }
    LONG run() {
        step();
        return status();
    }
    LONG status() {
        if (m_rc == SQLITE_OK || m_rc == SQLITE_ROW || m_rc == SQLITE_DONE)
            return ERROR_SUCCESS;
        return statusFromSqlite(m_hive, m_rc);
    }

    sqlite3_int64 integer(int column) { return sqlite3_column_int64(m_stmt, column); }
    std::string_view text(int column) {
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return {text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))};
    }
    std::string_view blob(int column) {
        auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        return {data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))};
    }

private:
    Hive& m_hive;
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_OK;
};

LONG execute(Hive& hive, const char* sql);

// Runs one writing step atomically: inside the thread's open transaction as
// part of it, otherwise in a transaction of its own.
template <typename Step> LONG write(Hive& hive, Step&& step) {
    if (!hive.writable)
        return fail(ERROR_ACCESS_DENIED, "registry hive " + hive.path + " is read-only");
    ++hive.localChanges;
    if (hive.transactionDepth > 0)
        return step();
    if (LONG status = execute(hive, "BEGIN IMMEDIATE"); status != ERROR_SUCCESS)
        return status;
    LONG status = step();
    if (status == ERROR_SUCCESS)
        status = execute(hive, "COMMIT");
    if (status != ERROR_SUCCESS)
        execute(hive, "ROLLBACK");
    return status;
}

// --- Hive files (registry_hive.cpp) -----------------------------------------------------

// Hives stay open for the life of the process: open keys point at them.
// g_hivesMutex also guards the set of open keys.
extern std::mutex g_hivesMutex;
extern std::set<HKEY> g_openKeys;

Hive* hiveAt(const std::string& path, bool ownerOnly, LONG& status);

// --- The machine hive's stores (registry_stores.cpp) ------------------------------------

// The system store's user_version once its values are all in their stores.
constexpr sqlite3_int64 kStoresSplit = 2;

// Moves the values that belong in the member store out of a machine hive
// of the single-hive layout, leaving nothing of them in the system store's
// file. Done once, by a process that may change both stores (root, or the
// owner of a per-user root); a split hive is left as it is.
LONG splitStores(Hive& hive);

// --- Key handles (registry_keys.cpp) ----------------------------------------------------

bool isPredefined(HKEY key);

// What a call works on: the hive, the key id and the rights of the handle.
struct KeyRef {
    Hive* hive = nullptr;
    sqlite3_int64 id = 0;
    DWORD access = 0;
    std::string prefix; // path below the hive root that a predefined handle stands for
    std::uint64_t serial = 0;
    std::string path; // the key's path below the hive root, as it was opened
};

// Where a value of the key lives: the schema that holds it ("main" or
// "members"), or ERROR_ACCESS_DENIED (with the reason) when this process
// cannot read that store, or cannot change it and `change` is asked.
LONG valueStore(const KeyRef& ref, std::string_view valueName, bool change, const char*& schema);

LONG resolve(HKEY key, KeyRef& ref);
HKEY newHandle(Hive* hive, sqlite3_int64 id, DWORD access, std::string path);
// A key path below another: "a\\b" below "x" is "x\\a\\b".
std::string joinPath(std::string_view base, const std::vector<std::string_view>& parts);
bool keyExists(Hive& hive, sqlite3_int64 id);
LONG findChild(Hive& hive, sqlite3_int64 parent, std::string_view name, sqlite3_int64& child);
LONG walk(Hive& hive, sqlite3_int64 from, const std::vector<std::string_view>& parts,
          sqlite3_int64& id);
LONG collectPath(const KeyRef& ref, LPCSTR subKey, std::vector<std::string_view>& parts);
LONG openKey(HKEY key, LPCSTR subKey, DWORD desired, HKEY* result);
LONG createKey(HKEY key, LPCSTR subKey, DWORD desired, HKEY* result, DWORD* disposition);
LONG copyName(std::string_view name, LPSTR buffer, DWORD* chars);
LONG copyData(std::string_view data, BYTE* buffer, DWORD* size);
LONG deleteSubtree(Hive& hive, sqlite3_int64 id, bool includingSelf);

// The values of the key bound as parameter 1, from every store this process
// reads, as a FROM clause: columns name, type, data, store (0 the hive's own
// file, 1 the member store) and pos (the order of writing in its store). In
// the machine hive parameter 2 is the key's path, and each store gives only
// the values that belong in it (bindValuesOfKey binds both).
std::string valuesOfKey(const Hive& hive);
void bindValuesOfKey(const Hive& hive, Statement& stmt, sqlite3_int64 id, const std::string& path);

// Registers value_store(path, name) on the hive's connection: 0 when the
// value belongs in the system store, 1 in the member store (hive_trust.h).
int registerValueStore(sqlite3* db);

// --- The lookup cache (registry_cache.cpp) ----------------------------------------------

constexpr std::size_t kCacheLimit = 4096;

std::optional<std::uint32_t> changeCounter(const Hive& hive);
std::string cacheKey(char kind, sqlite3_int64 id, std::string_view name);
const CachedRead* cached(Hive& hive, const std::string& key);

// Runs a lookup in one read transaction and keeps its result with the counter
// seen under that transaction's lock.
template <typename Lookup>
LONG readThroughCache(Hive& hive, const std::string& key, Lookup&& lookup, CachedRead& result) {
    if (const CachedRead* hit = cached(hive, key)) {
        result = *hit;
        return result.status;
    }
    if (!sqlite3_get_autocommit(hive.db) || execute(hive, "BEGIN") != ERROR_SUCCESS)
        return result.status = lookup(result);
    result.status = lookup(result); // its first statement takes the shared lock
    const auto counter = changeCounter(hive);
    execute(hive, "COMMIT");
    const bool storable = result.status == ERROR_SUCCESS || result.status == ERROR_FILE_NOT_FOUND ||
                          result.status == ERROR_KEY_DELETED;
    if (counter && storable) {
        if (counter != hive.cacheCounter || hive.cache.size() >= kCacheLimit) {
            hive.cache.clear();
            hive.cacheCounter = counter;
        }
        hive.cache.insert_or_assign(key, result);
    }
    return result.status;
}

// --- Enumeration by index (registry_cache.cpp) ------------------------------------------

enum class ListingKind { Subkeys, Values };

// The listing an enumeration call reads: the handle's own while nothing has
// changed the hive since it was taken, otherwise a new one. The caller holds
// the hive's mutex.
LONG listingFor(Hive& hive, HKEY handle, const KeyRef& ref, sqlite3_int64 id,
                std::shared_ptr<const Listing>& listing);
// A walk that has run past its end; once both have, the listing goes.
void walkEnded(Hive& hive, std::uint64_t serial, ListingKind kind,
               const std::shared_ptr<const Listing>& listing);

} // namespace orv::reg
