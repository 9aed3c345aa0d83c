#include "platform/win32/registry_internals.h"

#include "platform/foundation/hive_trust.h"

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace orv::reg {

thread_local std::string t_lastHiveError;

namespace {

// Written into every hive file, so that a foreign or damaged file is refused
// rather than silently reinitialised.
constexpr int kHiveApplicationId = 0x4F525247; // "ORRG"
constexpr int kBusyTimeoutMs = 10000;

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

LONG execute(Hive& hive, const char* sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(hive.db, sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    return rc == SQLITE_OK ? ERROR_SUCCESS : statusFromSqlite(hive, rc);
}

namespace {

// --- Hive files -----------------------------------------------------------------------

// Runs a query of one integer and resets it at once: a statement left open
// would hold a read lock that keeps every other process from committing.
LONG scalar(Hive& hive, const std::string& sql, sqlite3_int64& value) {
    Statement stmt(hive, sql);
    if (!stmt.step())
        return stmt.status() != ERROR_SUCCESS ? stmt.status() : ERROR_BADDB;
    value = stmt.integer(0);
    return ERROR_SUCCESS;
}

// Checks one store of the hive, the schema "main" (the hive's own file) or
// "members", and lays out a new, empty one.
LONG checkStore(Hive& hive, const std::string& schema, const std::string& path, bool writable) {
    sqlite3_int64 id = 0;
    const std::string applicationId = "PRAGMA " + schema + ".application_id";
    if (LONG status = scalar(hive, applicationId, id); status != ERROR_SUCCESS)
        return status;
    if (id == 0) {
        // A new, empty file: lay out the hive, unless another process did so
        // meanwhile. Decided under the write lock, so two first users agree.
        if (!writable)
            return fail(ERROR_BADDB, "registry hive " + path + " is not a registry hive");
        return write(hive, [&] {
            sqlite3_int64 tables = 0;
            if (LONG status = scalar(hive, applicationId, id); status != ERROR_SUCCESS)
                return status;
            if (id == kHiveApplicationId)
                return ERROR_SUCCESS;
            if (LONG status = scalar(hive, "SELECT count(*) FROM " + schema + ".sqlite_master", tables);
                status != ERROR_SUCCESS)
                return status;
            if (id != 0 || tables != 0)
                return fail(ERROR_BADDB, "registry hive " + path + " is not a registry hive");
            std::string layout = kSchema;
            for (std::size_t at = 0; (at = layout.find("CREATE TABLE ", at)) != std::string::npos;)
                at = layout.insert(at + 13, schema + ".").find('(', at);
            if (LONG status = execute(hive, layout.c_str()); status != ERROR_SUCCESS)
                return status;
            if (schema == "main") // a store laid out new holds nothing to split
                if (LONG status = execute(hive, ("PRAGMA main.user_version = " +
                                                 std::to_string(kStoresSplit)).c_str());
                    status != ERROR_SUCCESS)
                    return status;
            return execute(hive, (applicationId + " = 1330795079").c_str()); // kHiveApplicationId
        });
    }
    if (id != kHiveApplicationId)
        return fail(ERROR_BADDB, "registry hive " + path + " is not a registry hive");
    Statement check(hive, "PRAGMA " + schema + ".quick_check");
    if (!check.step())
        return check.status() != ERROR_SUCCESS ? check.status() : ERROR_BADDB;
    if (check.text(0) != "ok")
        return fail(ERROR_BADDB,
                    "registry hive " + path + " is corrupt: " + std::string(check.text(0)));
    return ERROR_SUCCESS;
}

// A file name as an SQLite URI path.
std::string uriPath(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7F) {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        } else {
            uri += static_cast<char>(c);
        }
    }
    return uri;
}

// Attaches the machine hive's member store, when this process may read it.
// One it may not open (a user outside the group) is simply not there: its
// values read as access denied. One in a directory that others could change
// is refused, and with it the hive.
LONG attachMembers(Hive& hive) {
    const std::string path = memberStorePath(hive.path);
    if (const std::string problem = memberStoreDirectoriesProblem(path); !problem.empty())
        return fail(ERROR_ACCESS_DENIED, problem);
    std::error_code ignored;
    const std::filesystem::path dir = std::filesystem::path(path).parent_path();
    if (!std::filesystem::is_directory(dir, ignored))
        return ERROR_SUCCESS;
    const bool exists = std::filesystem::exists(path, ignored);
    if (exists ? ::access(path.c_str(), R_OK) != 0 : ::access(dir.c_str(), W_OK | X_OK) != 0)
        return ERROR_SUCCESS;
    const bool writable = !exists || ::access(path.c_str(), W_OK) == 0;
    const std::string uri = uriPath(path) + (!writable ? "?mode=ro" : exists ? "?mode=rw" : "?mode=rwc");
    Statement attach(hive, "ATTACH DATABASE ? AS members");
    if (LONG status = attach.bind(1, uri).run(); status != ERROR_SUCCESS)
        return status;
    hive.memberPath = path;
    hive.membersAttached = true;
    hive.membersWritable = writable;
    hive.writable = hive.writable || writable;
    if (LONG status = checkStore(hive, "members", path, writable); status != ERROR_SUCCESS)
        return status;
    hive.memberCounterFd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    return ERROR_SUCCESS;
}

std::unique_ptr<Hive> openHiveFile(const std::string& path, bool ownerOnly, LONG& status) {
    auto hive = std::make_unique<Hive>();
    hive->path = path;
    if (const std::string problem = hiveDirectoriesProblem(path, ownerOnly); !problem.empty()) {
        status = fail(ERROR_ACCESS_DENIED, problem);
        return nullptr;
    }

    std::error_code ignored;
    bool exists = std::filesystem::exists(path, ignored);
    if (ownerOnly) {
        keepOwnerOnly(path, exists);
        exists = std::filesystem::exists(path, ignored);
    }
    hive->systemWritable = !exists || ::access(path.c_str(), W_OK) == 0;
    hive->writable = hive->systemWritable;
    hive->splitsByTrust = !ownerOnly;
    // Read-write even when the file is not writable (SQLite then opens it
    // read-only): a read-only connection could not attach a writable store.
    // A missing file is made only when the directory lets this process.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                      SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    int rc = sqlite3_open_v2(uriPath(path).c_str(), &hive->db, flags, nullptr);
    if (rc != SQLITE_OK) {
        status = fail(ERROR_CANTOPEN, "cannot open registry hive " + path + ": " +
                                          (hive->db ? sqlite3_errmsg(hive->db) : "out of memory"));
        return nullptr;
    }
    sqlite3_busy_timeout(hive->db, kBusyTimeoutMs);
    // Root attaches the member store, a file that every member may write:
    // its schema (triggers, views) is not trusted to call functions or to
    // change the file's structure.
    sqlite3_db_config(hive->db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(hive->db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    if (hive->splitsByTrust && registerValueStore(hive->db) != SQLITE_OK) {
        status = fail(ERROR_NOT_ENOUGH_MEMORY, "cannot open registry hive " + path);
        return nullptr;
    }
    hive->counterFd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    sqlite3_extended_result_codes(hive->db, 0);
    status = checkStore(*hive, "main", path, hive->systemWritable);
    if (status == ERROR_SUCCESS && hive->splitsByTrust)
        status = attachMembers(*hive);
    if (status == ERROR_SUCCESS && hive->systemWritable && hive->membersWritable)
        status = splitStores(*hive);
    if (status != ERROR_SUCCESS)
        return nullptr;
    return hive;
}

std::map<std::string, std::unique_ptr<Hive>> g_hives;

} // namespace

std::mutex g_hivesMutex;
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

} // namespace orv::reg
