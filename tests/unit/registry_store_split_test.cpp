// A machine hive of the single-hive layout (every value in the one file that
// every user reads, WEP keys and profiles among them) split into its stores
// on first open by one who may change both: a real SQLite file laid out as
// that release left it (tests/data/single-hive), read back through the
// registry and through SQLite, and searched byte by byte for the keys.
#include "platform/foundation/hive_trust.h"
#include "platform/win32/registry.h"

#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kDriverKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0000";

// The keys' bytes in the fixture: a profile's, the adapter's WEPKey0, and
// what the deleted profile left in the free space (its SSID and the part of
// its key that SQLite's free-block header did not overwrite).
const std::vector<std::string> kSecrets = {"Pr0file-key-1", "Adapter-key-0", "Kiosk",
                                           "ted-key-2"};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lays out the single-hive release's file at `path` from the fixture's SQL,
// with `stage` as its split stage (0 as that release left it).
void plantSingleHive(const fs::path& path, int stage = 0) {
    fs::create_directories(path.parent_path());
    ::chmod(path.parent_path().parent_path().c_str(), 0700);
    ::chmod(path.parent_path().c_str(), 0700);
    const std::string sql =
        slurp(fs::path(ORV_SOURCE_DIR) / "tests/data/single-hive/HKEY_LOCAL_MACHINE.sql");
    ASSERT_FALSE(sql.empty());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    if (stage != 0)
        sqlite3_exec(db, ("PRAGMA user_version = " + std::to_string(stage)).c_str(), nullptr,
                     nullptr, nullptr);
    sqlite3_close(db);
}

// Rows of one query on the file, as text joined by '|', without the registry.
std::vector<std::string> rowsOf(const fs::path& path, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                row += (c ? "|" : "") + std::string(text ? text : "");
            }
            rows.push_back(row);
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

template <typename Body> int inChild(Body&& body) {
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string valueAt(const char* keyPath, const char* name, LONG* status = nullptr) {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyA(HKEY_LOCAL_MACHINE, keyPath, &key);
    BYTE data[256];
    DWORD size = sizeof data;
    if (rc == ERROR_SUCCESS) {
        rc = RegQueryValueExA(key, name, nullptr, nullptr, data, &size);
        RegCloseKey(key);
    }
    if (status)
        *status = rc;
    return rc == ERROR_SUCCESS ? std::string(reinterpret_cast<char*>(data), size) : "";
}

std::string stringValue(const char* text) {
    return std::string(text) + '\0';
}

class StoreSplit : public testing::Test {
protected:
    orv::test::TempRoot root;
    fs::path system = orv::reg::hiveFilePath(HKEY_LOCAL_MACHINE);
    fs::path members = orv::memberStorePath(system);

    // Every value through the registry, as programs read it.
    void expectEveryValueReadable() {
        EXPECT_EQ(valueAt(kDriverKey, "SSID"), stringValue("Office"));
        EXPECT_EQ(valueAt(kDriverKey, "WEPKey0"), "Adapter-key-0");
        const std::string saved = valueAt(kDriverKey, "Profile1");
        ASSERT_EQ(saved.size(), 112u);
        EXPECT_EQ(saved.substr(0, 7), std::string("Office\0", 7));
        EXPECT_EQ(saved.substr(48, 13), "Pr0file-key-1");
        EXPECT_EQ(valueAt((std::string(kDriverKey) + "\\OrvRuntime").c_str(), "LastApply"),
                  std::string("\x2a\0\0\0", 4));
        EXPECT_EQ(valueAt("Software\\OrvWake", "ShowIcon"), stringValue("0"));
        EXPECT_EQ(valueAt("Software\\OrvWake", "OrvWCfg"), stringValue("/usr/bin/QZwAdvCfg"));
        EXPECT_EQ(valueAt("SYSTEM\\CurrentControlSet\\Services\\Lanvox", "ImagePath"),
                  stringValue("/usr/libexec/orvwake/lanvoxd"));
        EXPECT_EQ(valueAt(kDriverKey, "NetCfgInstanceId"),
                  stringValue("{7C3F1A52-0B7E-4B8C-9E21-5A0F3D8E6B10}"));
        LONG status = ERROR_SUCCESS;
        valueAt(kDriverKey, "Profile2", &status);
        EXPECT_EQ(status, ERROR_FILE_NOT_FOUND) << "the deleted profile came back";
    }
};

TEST_F(StoreSplit, TheOwnersFirstOpenMovesTheMemberValuesAndLeavesNoKeyInTheSystemStore) {
    plantSingleHive(system);
    const std::string before = slurp(system);
    for (const std::string& secret : kSecrets)
        ASSERT_NE(before.find(secret), std::string::npos) << secret << " is not in the fixture";

    ASSERT_EQ(inChild([this] {
                  expectEveryValueReadable();
                  return testing::Test::HasFailure() ? 1 : 0;
              }),
              0);

    EXPECT_EQ(rowsOf(members, "SELECT name FROM vals ORDER BY rowid"),
              (std::vector<std::string>{"SSID", "WEPKey0", "Profile1", "LastApply", "ShowIcon"}));
    EXPECT_EQ(rowsOf(system, "SELECT name FROM vals ORDER BY rowid"),
              (std::vector<std::string>{"DriverDesc", "NetCfgInstanceId", "ImagePath", "OrvWCfg"}));
    EXPECT_EQ(rowsOf(system, "PRAGMA user_version"), std::vector<std::string>{"2"});
    const std::string after = slurp(system);
    for (const std::string& secret : kSecrets)
        EXPECT_EQ(after.find(secret), std::string::npos) << secret << " is still in " << system;
    const std::string memberFile = slurp(members);
    EXPECT_NE(memberFile.find("Pr0file-key-1"), std::string::npos);
    EXPECT_NE(memberFile.find("Adapter-key-0"), std::string::npos);

    // Once split, an open changes nothing.
    ASSERT_EQ(inChild([this] {
                  expectEveryValueReadable();
                  return testing::Test::HasFailure() ? 1 : 0;
              }),
              0);
    EXPECT_EQ(slurp(system), after);
}

// A split stopped after the values moved (its transaction committed, the
// file not yet written anew) goes on where it stopped: the free space of the
// file is cleared at the next open.
TEST_F(StoreSplit, AnInterruptedSplitClearsTheFreeSpaceAtTheNextOpen) {
    plantSingleHive(system, 1);
    ASSERT_NE(slurp(system).find("ted-key-2"), std::string::npos);
    ASSERT_EQ(inChild([] {
                  return valueAt("Software\\OrvWake", "OrvWCfg") ==
                                 stringValue("/usr/bin/QZwAdvCfg")
                             ? 0
                             : 1;
              }),
              0);
    EXPECT_EQ(rowsOf(system, "PRAGMA user_version"), std::vector<std::string>{"2"});
    const std::string after = slurp(system);
    EXPECT_EQ(after.find("ted-key-2"), std::string::npos);
    EXPECT_EQ(after.find("Kiosk"), std::string::npos);
}

// One who may not change both stores (a reader; here the system store is not
// writable for it) moves nothing and loses nothing: the values wait in the
// system store for an opener who may, and are not shown meanwhile from a
// store they do not belong in.
TEST_F(StoreSplit, AnOpenerThatMayNotChangeBothStoresLeavesTheSplitToOneThatMay) {
    plantSingleHive(system);
    const std::string before = slurp(system);
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        for (const fs::path& dir : {root.path(), system.parent_path().parent_path(),
                                    system.parent_path()})
            ::chmod(dir.c_str(), 0755);
    }
    ::chmod(system.c_str(), asRoot ? 0644 : 0444);
    ASSERT_EQ(inChild([asRoot] {
                  if (asRoot && (setgid(65534) != 0 || setuid(65534) != 0))
                      return 10;
                  if (valueAt("Software\\OrvWake", "OrvWCfg") != stringValue("/usr/bin/QZwAdvCfg"))
                      return 11;
                  LONG status = ERROR_SUCCESS;
                  valueAt(kDriverKey, "Profile1", &status);
                  return status == ERROR_SUCCESS ? 12 : 0;
              }),
              0);
    EXPECT_EQ(slurp(system), before);
    EXPECT_EQ(rowsOf(system, "PRAGMA user_version"), std::vector<std::string>{"0"});

    ::chmod(system.c_str(), 0644);
    ASSERT_EQ(inChild([this] {
                  expectEveryValueReadable();
                  return testing::Test::HasFailure() ? 1 : 0;
              }),
              0);
    EXPECT_EQ(slurp(system).find("Pr0file-key-1"), std::string::npos);
}

// A value that the member store holds already (put there beside the
// registry before the split) gives way to the one that programs read until
// then; nothing else of the member store is touched.
TEST_F(StoreSplit, TheSystemStoresCopyOfAValueIsTheOneKept) {
    plantSingleHive(system);
    ASSERT_EQ(inChild([this] {
                  // A hive of its own, laid out new, only to have a member store file.
                  orv::test::TempRoot scratch;
                  HKEY key = nullptr;
                  if (RegCreateKeyA(HKEY_LOCAL_MACHINE, kDriverKey, &key) != ERROR_SUCCESS)
                      return 1;
                  RegCloseKey(key);
                  const fs::path made =
                      orv::memberStorePath(orv::reg::hiveFilePath(HKEY_LOCAL_MACHINE));
                  fs::create_directories(members.parent_path());
                  ::chmod(members.parent_path().c_str(), 0700);
                  fs::copy_file(made, members);
                  return 0;
              }),
              0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(members.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO vals VALUES(6, 'SSID', 1, CAST('Planted' AS BLOB)),"
                           "(6, 'Channel', 4, X'0B000000')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    ASSERT_EQ(inChild([this] {
                  expectEveryValueReadable();
                  return testing::Test::HasFailure() ? 1 : 0;
              }),
              0);
    EXPECT_EQ(valueAt(kDriverKey, "Channel"), std::string("\x0b\0\0\0", 4));
}

// Names of the values of a key, as enumerations give them, and their count
// as RegQueryInfoKey gives it.
std::vector<std::string> enumeratedNames(const char* keyPath, DWORD* counted) {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, keyPath, &key) != ERROR_SUCCESS)
        return names;
    char name[256];
    for (DWORD index = 0;; ++index) {
        DWORD chars = sizeof name;
        if (RegEnumValueA(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name, chars);
    }
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, counted, nullptr,
                     nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return names;
}

// A row written into a store beside the registry, in the store its value
// does not belong in, is never shown: not a member's ImagePath in the member
// store (which root's export and import would carry into the system store),
// nor a profile left in the system store.
TEST_F(StoreSplit, ARowInTheWrongStoreIsNeitherReadNorEnumerated) {
    plantSingleHive(system);
    ASSERT_EQ(inChild([] { return valueAt(kDriverKey, "SSID").empty() ? 1 : 0; }), 0);
    const struct {
        const fs::path* file;
        const char* insert;
        const char* keyPath;
        std::vector<std::string> shown;
    } rows[] = {
        {&members, "INSERT INTO vals VALUES(9, 'ImagePath', 1, CAST('/tmp/planted' AS BLOB))",
         "SYSTEM\\CurrentControlSet\\Services\\Lanvox", {"ImagePath"}},
        {&members, "INSERT INTO vals VALUES(11, 'OrvWCfg', 1, CAST('/tmp/planted' AS BLOB))",
         "Software\\OrvWake", {"OrvWCfg", "ShowIcon"}},
        {&system, "INSERT INTO vals VALUES(6, 'Profile7', 3, CAST('planted' AS BLOB))", kDriverKey,
         {"DriverDesc", "NetCfgInstanceId", "SSID", "WEPKey0", "Profile1"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.insert);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(row.file->c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, row.insert, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        const auto& shown = row.shown;
        const char* keyPath = row.keyPath;
        EXPECT_EQ(inChild([&] {
                      DWORD counted = 0;
                      if (enumeratedNames(keyPath, &counted) != shown)
                          return 1;
                      if (counted != shown.size())
                          return 2;
                      if (valueAt(keyPath, "ImagePath").find("planted") != std::string::npos ||
                          valueAt(keyPath, "OrvWCfg").find("planted") != std::string::npos)
                          return 3;
                      LONG status = ERROR_SUCCESS;
                      valueAt(keyPath, "Profile7", &status);
                      return status == ERROR_FILE_NOT_FOUND ? 0 : 4;
                  }),
                  0);
    }
}

} // namespace
