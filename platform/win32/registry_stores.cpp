#include "platform/win32/registry_internals.h"

#include "platform/foundation/hive_trust.h"

#include <vector>

namespace orv::reg {

// --- Splitting a single-hive machine hive into its stores ------------------------------
//
// Before the machine hive was kept in two stores, every value lay in its one
// file, which every local user could read: the WEP keys and profiles among
// them. The system store's user_version says how far it has been split:
//   0  a file of the single-hive layout (member-class values may be in it);
//   1  those values moved to the member store, the file's free space not yet
//      cleared of what they were;
//   2  split (a store laid out new is born so).
// Each step is one SQLite transaction and says so in the version, so an
// interrupted split goes on where it stopped at the next open, and a split
// hive costs one pragma read.

namespace {

LONG storesSplitStage(Hive& hive, sqlite3_int64& stage) {
    Statement version(hive, "PRAGMA main.user_version");
    if (!version.step())
        return version.status() != ERROR_SUCCESS ? version.status() : ERROR_BADDB;
    stage = version.integer(0);
    return ERROR_SUCCESS;
}

// Moves every value of the system store that belongs in the member store, in
// the order they were written; a value the member store has already (it can
// only have come from outside the registry: no opener of the hive writes it
// before the split) gives way to the one that programs have been reading.
LONG moveMemberValues(Hive& hive) {
    std::vector<sqlite3_int64> misplaced;
    {
        Statement values(hive, R"sql(
            WITH RECURSIVE paths(id, path) AS (
                SELECT id, name FROM main.keys WHERE parent = 0
                UNION ALL SELECT keys.id, paths.path || '\' || keys.name
                    FROM main.keys JOIN paths ON keys.parent = paths.id)
            SELECT vals.rowid, paths.path, vals.name FROM main.vals
                JOIN paths ON vals.key = paths.id ORDER BY vals.rowid)sql");
        while (values.step()) {
            if (machineStoreOf(values.text(1), values.text(2)) == HiveStore::Member)
                misplaced.push_back(values.integer(0));
        }
        if (LONG status = values.status(); status != ERROR_SUCCESS)
            return status;
    }
    for (const sqlite3_int64 rowid : misplaced) {
        Statement copy(hive, R"sql(
            INSERT INTO members.vals(key, name, type, data)
                SELECT key, name, type, data FROM main.vals WHERE rowid = ?
            ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data)sql");
        if (LONG status = copy.bind(1, rowid).run(); status != ERROR_SUCCESS)
            return status;
        Statement remove(hive, "DELETE FROM main.vals WHERE rowid = ?");
        if (LONG status = remove.bind(1, rowid).run(); status != ERROR_SUCCESS)
            return status;
    }
    return execute(hive, "PRAGMA main.user_version = 1");
}

LONG splitFailed(Hive& hive, LONG status, const char* step) {
    return fail(status, std::string(step) + " of registry hive " + hive.path + " failed: " +
                            lastHiveError());
}

} // namespace

LONG splitStores(Hive& hive) {
    sqlite3_int64 stage = 0;
    if (LONG status = storesSplitStage(hive, stage); status != ERROR_SUCCESS)
        return status;
    if (stage >= kStoresSplit)
        return ERROR_SUCCESS;
    // Deleted values are overwritten with zeros: a key moved out must not be
    // left readable in the file that everyone reads.
    if (LONG status = execute(hive, "PRAGMA main.secure_delete = ON"); status != ERROR_SUCCESS)
        return status;
    if (stage < 1) {
        const LONG status = write(hive, [&] {
            sqlite3_int64 now = 0; // another process may have moved them meanwhile
            if (LONG read = storesSplitStage(hive, now); read != ERROR_SUCCESS || now >= 1)
                return read;
            return moveMemberValues(hive);
        });
        if (status != ERROR_SUCCESS)
            return splitFailed(hive, status, "moving the member store's values out");
    }
    // Earlier changes of the single-hive release (a profile rewritten with a
    // new key, one deleted) left old bytes in free pages and cells, which
    // secure_delete never saw: the file is written anew.
    ++hive.localChanges;
    if (LONG status = execute(hive, "VACUUM main"); status != ERROR_SUCCESS)
        return splitFailed(hive, status, "clearing the free space");
    if (LONG status = execute(hive, "PRAGMA main.user_version = 2"); status != ERROR_SUCCESS)
        return splitFailed(hive, status, "marking the split");
    return ERROR_SUCCESS;
}

} // namespace orv::reg
