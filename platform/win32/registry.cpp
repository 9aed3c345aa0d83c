#include "platform/win32/registry.h"

#include "platform/foundation/machine_root.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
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
};

namespace orv::reg {

namespace {

// Written into every hive file, so that a foreign or damaged file is refused
// rather than silently reinitialised.
constexpr int kHiveApplicationId = 0x4F525247; // "ORRG"
constexpr int kBusyTimeoutMs = 10000;

thread_local std::string t_lastHiveError;

constexpr const char* kSchema = R"sql(
CREATE TABLE keys(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER NOT NULL,
    name TEXT NOT NULL COLLATE NOCASE,
    UNIQUE(parent, name));
CREATE TABLE vals(
    key INTEGER NOT NULL,
    name TEXT NOT NULL COLLATE NOCASE,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY(key, name));
)sql";

} // namespace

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

// One open hive file. Its statements are prepared once; the recursive mutex
// serialises the process's threads and is held for a RegTransaction's life.
// Lookups are cached until any process commits a change to the file.
struct Hive {
    std::string path;
    sqlite3* db = nullptr;
    bool writable = false;
    int counterFd = -1; // reads the file change counter without SQLite's locks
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
    }
};

namespace {

// --- Status mapping and diagnostics -------------------------------------------------

LONG fail(LONG status, std::string why) {
    t_lastHiveError = std::move(why);
    return status;
}

LONG statusFromSqlite(Hive& hive, int rc) {
    const std::string what = hive.path + ": " + sqlite3_errstr(rc);
    switch (rc & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return fail(ERROR_BADDB, "registry hive " + what);
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return fail(ERROR_ACCESS_DENIED, "registry hive " + what);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_IOERR:
        return fail(ERROR_CANTWRITE, "registry hive " + what);
    case SQLITE_NOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return fail(ERROR_CANTREAD, "registry hive " + what);
    }
}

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

LONG execute(Hive& hive, const char* sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(hive.db, sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    return rc == SQLITE_OK ? ERROR_SUCCESS : statusFromSqlite(hive, rc);
}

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

// --- Hive files -----------------------------------------------------------------------

// Runs a query of one integer and resets it at once: a statement left open
// would hold a read lock that keeps every other process from committing.
LONG scalar(Hive& hive, const char* sql, sqlite3_int64& value) {
    Statement stmt(hive, sql);
    if (!stmt.step())
        return stmt.status() != ERROR_SUCCESS ? stmt.status() : ERROR_BADDB;
    value = stmt.integer(0);
    return ERROR_SUCCESS;
}

LONG checkHive(Hive& hive) {
    sqlite3_int64 id = 0;
    if (LONG status = scalar(hive, "PRAGMA application_id", id); status != ERROR_SUCCESS)
        return status;
    if (id == 0) {
        // A new, empty file: lay out the hive, unless another process did so
        // meanwhile. Decided under the write lock, so two first users agree.
        if (!hive.writable)
            return fail(ERROR_BADDB, "registry hive " + hive.path + " is not a registry hive");
        return write(hive, [&] {
            sqlite3_int64 tables = 0;
            if (LONG status = scalar(hive, "PRAGMA application_id", id); status != ERROR_SUCCESS)
                return status;
            if (id == kHiveApplicationId)
                return ERROR_SUCCESS;
            if (LONG status = scalar(hive, "SELECT count(*) FROM sqlite_master", tables);
                status != ERROR_SUCCESS)
                return status;
            if (id != 0 || tables != 0)
                return fail(ERROR_BADDB, "registry hive " + hive.path + " is not a registry hive");
            if (LONG status = execute(hive, kSchema); status != ERROR_SUCCESS)
                return status;
            return execute(hive, "PRAGMA application_id = 1330795079"); // kHiveApplicationId
        });
    }
    if (id != kHiveApplicationId)
        return fail(ERROR_BADDB, "registry hive " + hive.path + " is not a registry hive");
    Statement check(hive, "PRAGMA quick_check");
    if (!check.step())
        return check.status() != ERROR_SUCCESS ? check.status() : ERROR_BADDB;
    if (check.text(0) != "ok")
        return fail(ERROR_BADDB,
                    "registry hive " + hive.path + " is corrupt: " + std::string(check.text(0)));
    return ERROR_SUCCESS;
}

// A user's hive holds secrets of that user (a private key's pass phrase): only
// its owner may read it, as only the user can read a profile's hive on Windows.
// SQLite gives its journal the same mode as the hive file.
void keepOwnerOnly(const std::string& path, bool exists) {
    if (!exists) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        return;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 077) != 0)
        ::fchmod(fd, info.st_mode & 0700);
    ::close(fd);
}

// Whoever may write a directory that a hive lies in may swap the hive for a
// file of theirs (or a link to one), so those directories must be this user's
// or root's alone (see stateDirectoryProblem). The machine hive lies in the
// registry directory of the machine root, the user's hive in the user's state
// directory itself.
LONG checkHiveDirectories(const std::string& path, bool user) {
    const std::filesystem::path dir = std::filesystem::path(path).parent_path();
    struct Checked {
        std::filesystem::path dir;
        const char* what;
    };
    std::vector<Checked> checks;
    if (user) {
        checks.push_back({dir, "the user state directory"});
    } else {
        checks.push_back({dir.parent_path(), "the machine root"});
        checks.push_back({dir, "the registry directory"});
    }
    for (const Checked& check : checks) {
        createStateDirectory(check.dir, user ? 0700 : 0755);
        if (const std::string problem = stateDirectoryProblem(check.dir); !problem.empty())
            return fail(ERROR_ACCESS_DENIED, "refusing " + std::string(check.what) + " " +
                                                 check.dir.string() + ": " + problem);
    }
    return ERROR_SUCCESS;
}

std::unique_ptr<Hive> openHiveFile(const std::string& path, bool ownerOnly, LONG& status) {
    auto hive = std::make_unique<Hive>();
    hive->path = path;
    if (status = checkHiveDirectories(path, ownerOnly); status != ERROR_SUCCESS)
        return nullptr;

    std::error_code ignored;
    bool exists = std::filesystem::exists(path, ignored);
    if (ownerOnly) {
        keepOwnerOnly(path, exists);
        exists = std::filesystem::exists(path, ignored);
    }
    hive->writable = !exists || ::access(path.c_str(), W_OK) == 0;
    const int flags =
        (hive->writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
        SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    int rc = sqlite3_open_v2(path.c_str(), &hive->db, flags, nullptr);
    if (rc != SQLITE_OK) {
        status = fail(ERROR_CANTOPEN, "cannot open registry hive " + path + ": " +
                                          (hive->db ? sqlite3_errmsg(hive->db) : "out of memory"));
        return nullptr;
    }
    sqlite3_busy_timeout(hive->db, kBusyTimeoutMs);
    hive->counterFd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    sqlite3_extended_result_codes(hive->db, 0);
    status = checkHive(*hive);
    if (status != ERROR_SUCCESS)
        return nullptr;
    return hive;
}

// Hives stay open for the life of the process: open keys point at them.
std::mutex g_hivesMutex;
std::map<std::string, std::unique_ptr<Hive>> g_hives;
std::set<HKEY> g_openKeys;

Hive* hiveAt(const std::string& path, bool ownerOnly, LONG& status) {
    std::lock_guard lock(g_hivesMutex);
    auto found = g_hives.find(path);
    if (found != g_hives.end()) {
        status = ERROR_SUCCESS;
        return found->second.get();
    }
    auto hive = openHiveFile(path, ownerOnly, status);
    if (!hive)
        return nullptr;
    return g_hives.emplace(path, std::move(hive)).first->second.get();
}

bool isPredefined(HKEY key) {
    return key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT;
}

// HKEY_CLASSES_ROOT is the Software\Classes key of the machine hive.
constexpr std::string_view kClassesRoot = "Software\\Classes";

// --- Key handles ------------------------------------------------------------------------

// What a call works on: the hive, the key id and the rights of the handle.
struct KeyRef {
    Hive* hive = nullptr;
    sqlite3_int64 id = 0;
    DWORD access = 0;
    std::string prefix; // path below the hive root that a predefined handle stands for
    std::uint64_t serial = 0;
};

// Serials of open keys start above those of the predefined keys (1 to 3).
std::atomic<std::uint64_t> g_nextSerial{16};

LONG resolve(HKEY key, KeyRef& ref) {
    if (isPredefined(key)) {
        LONG status;
        const bool user = key == HKEY_CURRENT_USER;
        ref.hive = hiveAt(hiveFilePath(user ? key : HKEY_LOCAL_MACHINE), user, status);
        if (!ref.hive)
            return status;
        ref.id = 0;
        ref.access = ref.hive->writable ? KEY_ALL_ACCESS : KEY_READ;
        if (key == HKEY_CLASSES_ROOT)
            ref.prefix = kClassesRoot;
        ref.serial = reinterpret_cast<std::uintptr_t>(key) - 0x80000000u + 1;
        return ERROR_SUCCESS;
    }
    std::lock_guard lock(g_hivesMutex);
    if (!key || !g_openKeys.contains(key))
        return ERROR_INVALID_HANDLE;
    ref.hive = key->hive;
    ref.id = key->id;
    ref.access = key->access;
    ref.serial = key->serial;
    return ERROR_SUCCESS;
}

HKEY newHandle(Hive* hive, sqlite3_int64 id, DWORD access) {
    HKEY handle = new HKEY__{hive, id, access, g_nextSerial.fetch_add(1)};
    std::lock_guard lock(g_hivesMutex);
    g_openKeys.insert(handle);
    return handle;
}

// Splits a key path at backslashes; empty components (doubled or trailing
// backslashes) are passed over.
LONG splitPath(std::string_view path, std::vector<std::string_view>& parts) {
    while (!path.empty()) {
        const auto end = std::min(path.find('\\'), path.size());
        std::string_view part = path.substr(0, end);
        if (part.size() > REG_MAX_KEY_NAME)
            return ERROR_INVALID_PARAMETER;
        if (!part.empty())
            parts.push_back(part);
        path.remove_prefix(std::min(end + 1, path.size()));
    }
    return ERROR_SUCCESS;
}

bool keyExists(Hive& hive, sqlite3_int64 id) {
    if (id == 0)
        return true;
    Statement stmt(hive, "SELECT 1 FROM keys WHERE id = ?");
    return stmt.bind(1, id).step();
}

// --- The lookup cache -----------------------------------------------------------------------
//
// The link monitor reads a value every 500 ms; a read through SQLite costs a
// round of file locks each time. SQLite bumps the file change counter (offset
// 24 of the header, rollback journal mode) at every commit of any process, so
// lookups are kept until it moves. The counter that goes with cached results is
// read under the same shared lock as the results themselves.

constexpr std::size_t kCacheLimit = 4096;

std::optional<std::uint32_t> changeCounter(const Hive& hive) {
    BYTE bytes[4];
    if (hive.counterFd < 0 || ::pread(hive.counterFd, bytes, sizeof bytes, 24) != 4)
        return std::nullopt;
    return std::uint32_t(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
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
            LONG failed = stmt.status();
            return failed != ERROR_SUCCESS ? failed : ERROR_FILE_NOT_FOUND;
        },
        result);
    child = result.child;
    return status;
}

LONG walk(Hive& hive, sqlite3_int64 from, const std::vector<std::string_view>& parts,
          sqlite3_int64& id) {
    id = from;
    for (std::string_view part : parts) {
        if (LONG status = findChild(hive, id, part, id); status != ERROR_SUCCESS)
            return status;
    }
    return ERROR_SUCCESS;
}

LONG collectPath(const KeyRef& ref, LPCSTR subKey, std::vector<std::string_view>& parts) {
    if (LONG status = splitPath(ref.prefix, parts); status != ERROR_SUCCESS)
        return status;
    return splitPath(subKey ? subKey : "", parts);
}

// The rights a handle gets: what was asked, if the hive file allows it.
LONG grantedAccess(const Hive& hive, DWORD desired, DWORD& granted) {
    constexpr DWORD writeRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE;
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
    if (!keyExists(*ref.hive, ref.id))
        return ERROR_KEY_DELETED;
    sqlite3_int64 id;
    if (LONG status = walk(*ref.hive, ref.id, parts, id); status != ERROR_SUCCESS)
        return status;
    *result = newHandle(ref.hive, id, granted);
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
    if (!parts.empty() && !(ref.access & KEY_CREATE_SUB_KEY))
        return ERROR_ACCESS_DENIED;
    Hive& hive = *ref.hive;
    std::lock_guard lock(hive.mutex);
    sqlite3_int64 id = ref.id;
    bool created = false;
    LONG status = write(hive, [&] {
        if (!keyExists(hive, id))
            return ERROR_KEY_DELETED;
        for (std::string_view part : parts) {
            sqlite3_int64 child;
            LONG found = findChild(hive, id, part, child);
            if (found == ERROR_FILE_NOT_FOUND) {
                Statement insert(hive, "INSERT INTO keys(parent, name) VALUES(?, ?)");
                if (LONG inserted = insert.bind(1, id).bind(2, part).run();
                    inserted != ERROR_SUCCESS)
                    return inserted;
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
    *result = newHandle(&hive, id, granted);
    return ERROR_SUCCESS;
}

// Copies a name into a caller's character buffer, Win32 enumeration style:
// the size goes in with room for the terminator and comes out without it.
LONG copyName(std::string_view name, LPSTR buffer, DWORD* chars) {
    if (!chars)
        return ERROR_INVALID_PARAMETER;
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
    if (buffer && *size < stored) {
        *size = stored;
        return ERROR_MORE_DATA;
    }
    if (buffer && stored > 0)
        std::memcpy(buffer, data.data(), stored);
    *size = stored;
    return ERROR_SUCCESS;
}

LONG deleteSubtree(Hive& hive, sqlite3_int64 id, bool includingSelf) {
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

// --- Enumeration by index ---------------------------------------------------------------

enum class ListingKind { Subkeys, Values };

// Reads a key's listing in one read transaction and stamps it with the file
// counter seen under that transaction's lock; inside the thread's own
// transaction, as the key stands there.
LONG readListing(Hive& hive, sqlite3_int64 id, Listing& out) {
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
        Statement values(hive, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY rowid");
        values.bind(1, id);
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

// The listing an enumeration call reads: the handle's own while nothing has
// changed the hive since it was taken, otherwise a new one. The caller holds
// the hive's mutex.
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
    if (LONG status = readListing(hive, id, *fresh); status != ERROR_SUCCESS)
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

// A walk that has run past its end; once both have, the listing goes.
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

} // namespace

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
    ref.hive->mutex.lock();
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
        ++m_hive->localChanges;
        if (--m_hive->transactionDepth == 0)
            execute(*m_hive, "ROLLBACK");
    }
    m_hive->mutex.unlock();
}

LONG RegTransaction::commit() {
    if (!m_hive || m_done)
        return m_status != ERROR_SUCCESS ? m_status : ERROR_INVALID_HANDLE;
    m_done = true;
    if (--m_hive->transactionDepth > 0)
        return ERROR_SUCCESS;
    ++m_hive->localChanges; // committed or rolled back, the state moves on
    if (m_hive->transactionDoomed) {
        execute(*m_hive, "ROLLBACK");
        return ERROR_CANTWRITE;
    }
    LONG status = execute(*m_hive, "COMMIT");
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
    if (resolve(key, ref) != ERROR_SUCCESS || !ref.prefix.empty())
        return;
    std::lock_guard lock(ref.hive->mutex);
    ref.hive->cache.erase(cacheKey('v', ref.id, valueName ? valueName : "")); // wipes it
    // Listings of the key hold its values' data too: they go (and are wiped
    // once no call still reads them).
    std::lock_guard listingsLock(ref.hive->listingsMutex);
    std::erase_if(ref.hive->listings, [&](const auto& entry) {
        return entry.second.listing && entry.second.listing->key == ref.id;
    });
}

std::string lastHiveError() {
    return t_lastHiveError;
}

std::string hiveProblem(HKEY hive) {
    KeyRef ref;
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
        return why.empty() ? "registry error " + std::to_string(status) : why;
    }
}

std::string hiveFilePath(HKEY hive) {
    if (hive == HKEY_CURRENT_USER)
        return (userStateDir() / "HKEY_CURRENT_USER.db").string();
    return (machineRoot() / "registry" / "HKEY_LOCAL_MACHINE.db").string();
}

} // namespace orv::reg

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

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, DWORD desired, void*,
                     HKEY* result, DWORD* disposition) {
    return createKey(key, subKey, desired, result, disposition);
}

LONG RegCloseKey(HKEY key) {
    if (isPredefined(key))
        return ERROR_SUCCESS;
    {
        std::lock_guard lock(g_hivesMutex);
        if (!key || g_openKeys.erase(key) == 0)
            return ERROR_INVALID_HANDLE;
    }
    {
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
    std::lock_guard lock(hive.mutex);
    const std::string_view name = valueName ? valueName : "";
    CachedRead value;
    readThroughCache(
        hive, cacheKey('v', ref.id, name),
        [&](CachedRead& out) {
            Statement stmt(hive, "SELECT type, data FROM vals WHERE key = ? AND name = ?");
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
    if (type)
        *type = value.type;
    return copyData(value.data, data, size);
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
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
    return write(hive, [&] {
        if (!keyExists(hive, ref.id))
            return ERROR_KEY_DELETED;
        // An update keeps the value's place in the enumeration order.
        Statement stmt(hive, R"sql(INSERT INTO vals(key, name, type, data) VALUES(?, ?, ?, ?)
            ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data)sql");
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
    return write(hive, [&] {
        Statement stmt(hive, "DELETE FROM vals WHERE key = ? AND name = ?");
        if (LONG status = stmt.bind(1, ref.id).bind(2, valueName ? valueName : "").run();
            status != ERROR_SUCCESS)
            return status;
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
    const bool onlyBelow = tree && (!subKey || !*subKey);
    if (!ref.hive->writable)
        return fail(ERROR_ACCESS_DENIED, "registry hive " + ref.hive->path + " is read-only");
    Hive& hive = *ref.hive;
    std::lock_guard lock(hive.mutex);
    return write(hive, [&] {
        sqlite3_int64 id;
        if (LONG status = walk(hive, ref.id, parts, id); status != ERROR_SUCCESS)
            return keyExists(hive, ref.id) ? status : ERROR_KEY_DELETED;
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
    if (LONG status = walk(hive, ref.id, parts, id); status != ERROR_SUCCESS)
        return status;
    std::shared_ptr<const Listing> listing;
    if (LONG status = listingFor(hive, key, ref, id, listing); status != ERROR_SUCCESS)
        return status;
    if (index >= listing->subkeys.size()) {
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
    if (!keyExists(hive, id))
        return ERROR_KEY_DELETED;
    Statement keyStats(hive, "SELECT count(*), coalesce(max(length(name)), 0) FROM keys "
                             "WHERE parent = ?");
    if (!keyStats.bind(1, id).step())
        return keyStats.status();
    Statement valueStats(hive, "SELECT count(*), coalesce(max(length(name)), 0), "
                               "coalesce(max(length(data)), 0) FROM vals WHERE key = ?");
    if (!valueStats.bind(1, id).step())
        return valueStats.status();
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
