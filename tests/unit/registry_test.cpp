/*
 * Checks a Win32-style registry on a POSIX system through its public calls, from names, data and
 * buffer sizes to transactions and the hive files on disk. The tests built on the Registry fixture
 * open keys with create and go through setString and read for string values, while HiveDirectory
 * runs one body over a table of directory states. Tests that damage or protect a hive, or bring in
 * a second process, do that registry work in children or an outside tool. A child reports through
 * its exit status, where 0 is success and other numbers name the step that failed, and the parent
 * judges that status and the files left behind.
 */
#include "platform/win32/registry.h"

#include "tests/support/in_child.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// GoogleTest builds a new fixture object for each test, so no test sees keys through another
// test's root object. The helpers are static where they need no fixture state, which lets a
// child's lambda call setString without capturing this.
class Registry : public testing::Test {
protected:
    // Constructed before the test body runs and destroyed after the body's own variables are gone.
    orv::test::TempRoot root;

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The test
    // therefore goes on after a failure, with a null key unless the call wrote one. The caller
    // owns the handle and closes it.
    HKEY create(const char* path) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, path, &key), ERROR_SUCCESS) << path;
        return key;
    }
    // Stores exactly data.size() bytes and adds no terminator: "0" is stored as one byte, while
    // string_view("1", 2) takes in the literal's NUL and is stored as two.
    static LONG setString(HKEY key, const char* name, std::string_view data) {
        return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                              static_cast<DWORD>(data.size()));
    }
    // Returns the stored bytes, including a terminator if one was written. Data over 300 bytes
    // does not fit the buffer and comes back as an empty string, like any other failure.
    static std::string read(HKEY key, const char* name, LONG* status = nullptr) {
        char buffer[300];
        DWORD size = sizeof buffer;
        const LONG rc =
            RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
        // Reported on success and failure alike, because an empty result alone cannot tell an
        // empty value from a missing one.
        if (status)
            *status = rc;
        return rc == ERROR_SUCCESS ? std::string(buffer, size) : std::string();
    }
};

TEST_F(Registry, KeyAndValueNamesIgnoreCase) {
    HKEY key = create("Software\\OrvWake");
    ASSERT_EQ(setString(key, "ShowIcon", std::string_view("1", 2)), ERROR_SUCCESS);
    RegCloseKey(key);

    // Besides letter case, the rows vary the separators: a doubled, a trailing and a leading
    // backslash must all lead to the same key.
    const struct {
        const char* path;
        const char* value;
    } cases[] = {
        {"Software\\OrvWake", "ShowIcon"},   {"SOFTWARE\\ORVWAKE", "SHOWICON"},
        {"software\\orvwake", "showicon"},   {"Software\\\\OrvWake\\", "sHoWiCoN"},
        {"\\Software\\OrvWake", "ShowIcon"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " / " + c.value);
        HKEY opened = nullptr;
        ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, c.path, &opened), ERROR_SUCCESS);
        EXPECT_EQ(read(opened, c.value), std::string("1", 2));
        EXPECT_EQ(RegCloseKey(opened), ERROR_SUCCESS);
    }

    // Writing under another case updates the one value instead of adding one.
    key = create("SOFTWARE\\orvwake");
    ASSERT_EQ(setString(key, "SHOWICON", "0"), ERROR_SUCCESS);
    DWORD values = 0;
    // Asks for the value count alone and passes null for the rest. A count of 2 would mean that
    // SHOWICON had been added beside ShowIcon.
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, 1u);
    RegCloseKey(key);
}

TEST_F(Registry, DataComesBackExactlyAsWritten) {
    // Data with NULs is given an explicit length, since a std::string made from a bare literal
    // stops at the first NUL: "\0\1\0\xff" would become empty instead of four bytes.
    const struct {
        const char* name;
        DWORD type;
        std::string data;
    } cases[] = {
        {"no terminator", REG_SZ, "0"},
        {"terminated", REG_SZ, std::string("1", 2)},
        {"empty", REG_SZ, ""},
        {"embedded NULs", REG_BINARY, std::string("\0\1\0\xff", 4)},
        {"dword", REG_DWORD, std::string("\x2a\0\0\0", 4)},
        {"multi", REG_MULTI_SZ, std::string("a\0bc\0\0", 6)},
    };
    HKEY key = create("Software\\Data");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RegSetValueExA(key, c.name, 0, c.type,
                                 reinterpret_cast<const BYTE*>(c.data.data()),
                                 static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS);
        DWORD type = 0;
        DWORD size = 0;
        // A null data pointer asks only for type and size, and succeeds even though size is 0 on
        // entry.
        ASSERT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.data.size());
        // Four guard bytes follow the room the data needs. For the dword row size is 4, so the
        // buffer has 8 bytes, the call may use all 8, and the last 4 must still be 0x55
        // afterwards.
        std::string back(size + 4, '\x55');
        // The size argument works both ways: capacity on entry, stored length on return. It is
        // raised here so that the call is allowed to reach the guard bytes.
        size = static_cast<DWORD>(back.size());
        ASSERT_EQ(RegQueryValueExA(key, c.name, nullptr, &type,
                                   reinterpret_cast<BYTE*>(back.data()), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(back.substr(0, size), c.data);
        EXPECT_EQ(back.substr(size), std::string(4, '\x55')) << "wrote past the stored data";
    }
    RegCloseKey(key);
}

TEST_F(Registry, ShortBufferGetsMoreDataAndTheNeededSize) {
    HKEY key = create("Software\\OrvWake");
    // The path has 18 characters and the length of 19 adds its terminator, so a buffer of 18 bytes
    // is one short and 19 fits exactly.
    ASSERT_EQ(setString(key, "OrvWCfg", std::string_view("/usr/bin/QZwAdvCfg", 19)), ERROR_SUCCESS);
    const struct {
        DWORD given;
        LONG status;
    } cases[] = {{0, ERROR_MORE_DATA},
                 {1, ERROR_MORE_DATA},
                 {18, ERROR_MORE_DATA},
                 {19, ERROR_SUCCESS},
                 {300, ERROR_SUCCESS}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // The extra byte is a guard just past the capacity the call is told. It also keeps the
        // vector from being empty when given is 0, where data() could be null and turn the call
        // into a plain size query that succeeds.
        std::vector<BYTE> buffer(c.given + 1, 0xEE);
        DWORD size = c.given;
        EXPECT_EQ(RegQueryValueExA(key, "OrvWCfg", nullptr, nullptr, buffer.data(), &size),
                  c.status);
        // The full size is reported whether or not the data fitted, so a caller can allocate that
        // much and ask again.
        EXPECT_EQ(size, 19u);
        EXPECT_EQ(buffer[c.given], 0xEE) << "wrote past the caller's buffer";
    }
    // With a data pointer but no size pointer the call cannot know the buffer's capacity, so it
    // must refuse.
    EXPECT_EQ(
        RegQueryValueExA(key, "OrvWCfg", nullptr, nullptr, std::vector<BYTE>(4).data(), nullptr),
        ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
}

TEST_F(Registry, MissingThingsAndBadArgumentsGiveTheirStatus) {
    HKEY key = create("Software\\OrvWake");
    // This and the next two are each one unit over their limit, the smallest input that must be
    // refused.
    const std::string longKey(REG_MAX_KEY_NAME + 1, 'k');
    const std::string longValue(REG_MAX_VALUE_NAME + 1, 'v');
    std::vector<BYTE> hugeData(REG_MAX_VALUE_DATA + 1);
    HKEY out = nullptr;
    LONG status = ERROR_SUCCESS;

    read(key, "Missing", &status);
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(key, "Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Nowhere", &out), ERROR_FILE_NOT_FOUND);
    // A failed open must not leave a handle behind; out was null before the call and has to stay
    // so.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Nowhere"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCreateKeyA(key, longKey.c_str(), &out), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(setString(key, longValue.c_str(), "x"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(key, "Huge", 0, REG_BINARY, hugeData.data(),
                             static_cast<DWORD>(hugeData.size())),
              ERROR_INVALID_PARAMETER);
    // A length of 4 with no data to read from contradicts itself.
    EXPECT_EQ(RegSetValueExA(key, "NoData", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyA(key, "x", nullptr), ERROR_INVALID_PARAMETER);

    // The address of a local variable is not null but was never handed out as a handle, so the
    // registry has to recognise its own handles rather than only test for null.
    HKEY bogus = reinterpret_cast<HKEY>(&status);
    EXPECT_EQ(RegQueryValueExA(bogus, "x", nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(bogus), ERROR_INVALID_HANDLE);
    RegCloseKey(key);
    // The variable still holds the old handle value after the first close, and that value must no
    // longer be accepted.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE) << "closed twice";
}

TEST_F(Registry, KeysEnumerateAlphabeticallyAndValuesInWritingOrder) {
    HKEY key = create("Software\\Order");
    // The mixed case tells the sort orders apart: plain byte order would give Alpha, DELTA, beta,
    // gamma, while the order expected below ignores case.
    for (const char* name : {"beta", "Alpha", "gamma", "DELTA"}) {
        HKEY child = nullptr;
        ASSERT_EQ(RegCreateKeyA(key, name, &child), ERROR_SUCCESS);
        RegCloseKey(child);
    }
    for (const char* name : {"zulu", "alpha", "Mike"})
        ASSERT_EQ(setString(key, name, "1"), ERROR_SUCCESS);
    ASSERT_EQ(setString(key, "ALPHA", "2"), ERROR_SUCCESS); // an update keeps its place

    std::vector<std::string> keys;
    char name[64];
    DWORD chars = sizeof name;
    // chars is the capacity on entry and the name's length without terminator on return, so each
    // round resets it. Otherwise "Alpha" would leave 5, "beta" would just fit and leave 4, and
    // "DELTA", which needs 6, would end the loop early.
    for (DWORD i = 0;
         RegEnumKeyExA(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i, chars = sizeof name)
        keys.emplace_back(name, chars);
    EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "beta", "DELTA", "gamma"}));

    std::vector<std::string> values;
    chars = sizeof name;
    for (DWORD i = 0;
         RegEnumValueA(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i, chars = sizeof name)
        values.emplace_back(name, chars);
    // The second entry is still spelled "alpha": writing through "ALPHA" changed the data but
    // neither the position nor the stored spelling.
    EXPECT_EQ(values, (std::vector<std::string>{"zulu", "alpha", "Mike"}));

    chars = sizeof name;
    // Three values have the indexes 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(RegEnumValueA(key, 3, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    chars = 3; // "zulu" needs five characters with its terminator
    EXPECT_EQ(RegEnumValueA(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    RegCloseKey(key);
}

TEST_F(Registry, DeletingKeys) {
    // This handle to Leaf stays open while the tree above it is deleted, which is what the checks
    // below depend on.
    HKEY key = create("Software\\Tree\\Leaf");
    ASSERT_EQ(setString(key, "v", "1"), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Tree"), ERROR_ACCESS_DENIED)
        << "a key with subkeys stays";
    EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Tree"), ERROR_SUCCESS);
    LONG status = ERROR_SUCCESS;
    // The handle itself is still known, so the status is ERROR_KEY_DELETED, not
    // ERROR_INVALID_HANDLE, and not the ERROR_FILE_NOT_FOUND of a live key that lacks the value.
    read(key, "v", &status);
    EXPECT_EQ(status, ERROR_KEY_DELETED);
    EXPECT_EQ(setString(key, "v", "1"), ERROR_KEY_DELETED);

    // Creating the same path again gives a new, empty key. Handles are tied to the key they were
    // opened on, not to its path.
    HKEY recreated = create("Software\\Tree\\Leaf");
    read(recreated, "v", &status);
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND) << "values went with the old key";
    read(key, "v", &status);
    EXPECT_EQ(status, ERROR_KEY_DELETED) << "an old handle never reaches a new key";
    RegCloseKey(recreated);
    // A handle to a deleted key is still closed by its holder.
    RegCloseKey(key);
}

TEST_F(Registry, TransactionsApplyAllOrNothing) {
    HKEY key = create("Software\\Profiles");
    {
        // Leaving the block without commit undoes both writes. The key was created before the
        // transaction, so its handle stays usable afterwards.
        orv::reg::RegTransaction transaction(HKEY_LOCAL_MACHINE);
        ASSERT_EQ(transaction.status(), ERROR_SUCCESS);
        ASSERT_EQ(setString(key, "Profile0", "a"), ERROR_SUCCESS);
        ASSERT_EQ(setString(key, "Profile1", "b"), ERROR_SUCCESS);
        EXPECT_EQ(read(key, "Profile0"), "a") << "the writer sees its own changes";
    } // abandoned
    LONG status = ERROR_SUCCESS;
    read(key, "Profile0", &status);
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);

    {
        orv::reg::RegTransaction outer(HKEY_LOCAL_MACHINE);
        ASSERT_EQ(setString(key, "Profile0", "a"), ERROR_SUCCESS);
        {
            // A transaction opened while another is active becomes part of it, here through a
            // subkey instead of the root key. Both commit, inner first, and both values must then
            // be there.
            orv::reg::RegTransaction inner(key);
            ASSERT_EQ(setString(key, "Profile1", "b"), ERROR_SUCCESS);
            EXPECT_EQ(inner.commit(), ERROR_SUCCESS);
        }
        EXPECT_EQ(outer.commit(), ERROR_SUCCESS);
    }
    EXPECT_EQ(read(key, "Profile0"), "a");
    EXPECT_EQ(read(key, "Profile1"), "b");

    {
        orv::reg::RegTransaction outer(HKEY_LOCAL_MACHINE);
        ASSERT_EQ(setString(key, "Profile2", "c"), ERROR_SUCCESS);
        { orv::reg::RegTransaction abandonedInner(key); }
        // The inner transaction has already ended without a commit, so the outer one can no longer
        // succeed, although its own write went through.
        EXPECT_NE(outer.commit(), ERROR_SUCCESS) << "an abandoned inner part undoes the whole";
    }
    // Profile2 was written by the outer transaction before the inner one began, and it must be
    // gone too.
    read(key, "Profile2", &status);
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(Registry, ClassesRootIsSoftwareClassesOfTheMachine) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, ".reg", &key), ERROR_SUCCESS);
    // The empty name here and the null name in the read below both mean the key's default value.
    ASSERT_EQ(setString(key, "", "regfile"), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Classes\\.reg", &key), ERROR_SUCCESS);
    EXPECT_EQ(read(key, nullptr), "regfile");
    RegCloseKey(key);
}

TEST_F(Registry, UserHiveIsSeparate) {
    HKEY machine = create("Software\\Same");
    HKEY user = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Same", &user), ERROR_SUCCESS);
    ASSERT_EQ(setString(user, "where", "user"), ERROR_SUCCESS);
    LONG status = ERROR_SUCCESS;
    // The same path exists in both hives, so a missing value here shows that the keys are not
    // shared.
    read(machine, "where", &status);
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
    EXPECT_NE(orv::reg::hiveFilePath(HKEY_CURRENT_USER),
              orv::reg::hiveFilePath(HKEY_LOCAL_MACHINE));
    RegCloseKey(machine);
    RegCloseKey(user);
}

// The user's hive holds the user's secrets: only its owner may read it, even
// when an older hive file was made readable by others. The machine's hive
// stays readable by every user.
TEST_F(Registry, UserHiveIsForItsOwnerAlone) {
    const std::string userHive = orv::reg::hiveFilePath(HKEY_CURRENT_USER);
    // The hive file is put in place, empty and with loose permissions, before this test's first
    // registry call, so the registry meets an existing file instead of creating its own.
    std::filesystem::create_directories(std::filesystem::path(userHive).parent_path());
    { std::ofstream(userHive, std::ios::binary); }
    // Set explicitly because the mode of a newly created file depends on the umask.
    ASSERT_EQ(::chmod(userHive.c_str(), 0644), 0);
    HKEY user = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Secret", &user), ERROR_SUCCESS);
    ASSERT_EQ(setString(user, "phrase", "maple"), ERROR_SUCCESS);
    RegCloseKey(user);
    HKEY machine = create("Software\\Open");
    RegCloseKey(machine);

    struct stat info {};
    ASSERT_EQ(::stat(userHive.c_str(), &info), 0);
    // The mask covers every group and other bit: 0600 gives 0, while the starting mode 0644 would
    // give 044.
    EXPECT_EQ(info.st_mode & 077, 0u);
    ASSERT_EQ(::stat(orv::reg::hiveFilePath(HKEY_LOCAL_MACHINE).c_str(), &info), 0);
    // 004 is the read bit for other users.
    EXPECT_NE(info.st_mode & 004, 0u);
}

TEST_F(Registry, ChangesCommittedByAnotherProcessAreSeenAtOnce) {
    HKEY key = create("Software\\OrvWake");
    ASSERT_EQ(setString(key, "ShowIcon", "1"), ERROR_SUCCESS);
    const std::string tool = std::string(ORV_BIN_DIR) + "/orvreg ";
    // The order matters, since each step starts from what the one before left. Deleting only the
    // value gives ERROR_FILE_NOT_FOUND on the open handle, while deleting the key, as the last
    // step does, gives ERROR_KEY_DELETED. The tool stores a terminator, hence the values of two
    // bytes.
    const struct {
        const char* command;
        LONG status;
        std::string value;
    } steps[] = {
        {"add 'HKLM\\Software\\OrvWake' /v ShowIcon /d 0", ERROR_SUCCESS, std::string("0", 2)},
        {"add 'HKLM\\Software\\OrvWake' /v ShowIcon /d 1", ERROR_SUCCESS, std::string("1", 2)},
        {"delete 'HKLM\\Software\\OrvWake' /v ShowIcon", ERROR_FILE_NOT_FOUND, ""},
        {"add 'HKLM\\Software\\OrvWake' /v ShowIcon /d 2", ERROR_SUCCESS, std::string("2", 2)},
        {"delete 'HKLM\\Software\\OrvWake'", ERROR_KEY_DELETED, ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.command);
        read(key, "ShowIcon"); // whatever this process has seen before the change
        // std::system returns only once the tool has exited, so the change is complete before the
        // next read. The single quotes keep the shell from treating the backslashes as escapes.
        ASSERT_EQ(std::system((tool + step.command).c_str()), 0);
        LONG status = ERROR_SUCCESS;
        EXPECT_EQ(read(key, "ShowIcon", &status), step.value);
        EXPECT_EQ(status, step.status);
    }
    HKEY reopened = nullptr;
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\OrvWake", &reopened),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

// --- Damaged and protected hive files ------------------------------------------------------

std::string slurp(const std::string& path) {
    // A file that cannot be opened gives an empty string, which callers notice through the size or
    // the comparison.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using orv::test::inChild;

TEST_F(Registry, DamagedHiveIsRefusedAndLeftAsItWas) {
    const std::string path = orv::reg::hiveFilePath(HKEY_LOCAL_MACHINE);
    // Make a real hive in a child so this process opens it afresh afterwards.
    ASSERT_EQ(inChild([] {
                  HKEY key = nullptr;
                  if (RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\OrvWake", &key) != 0)
                      return 1;
                  // Twenty values of 20000 bytes make 400000 bytes of data, so the file is large
                  // enough that cutting it in half removes stored data.
                  std::string big(20000, 'x');
                  for (int i = 0; i < 20; ++i)
                      RegSetValueExA(key, ("v" + std::to_string(i)).c_str(), 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(big.data()),
                                     static_cast<DWORD>(big.size()));
                  return 0;
              }),
              0);
    const std::string good = slurp(path);
    ASSERT_GT(good.size(), 65536u);

    // The last row keeps the file's length and all its bytes except the four at offset 68, which
    // become zero, so neither size nor overall layout gives the file away.
    const struct {
        const char* name;
        std::string contents;
    } cases[] = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"garbage", std::string(8192, '\x5a')},
        {"foreign database", good.substr(0, 68) + std::string(4, '\0') + good.substr(72)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream is destroyed at the end of this statement, so the contents are
        // flushed and closed before the child starts.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.contents;
        const int status = inChild([] {
            HKEY key = nullptr;
            LONG rc = RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\OrvWake", &key);
            // Damage may show only when data is read, so a successful open is followed by a query
            // for the last value written.
            if (rc == ERROR_SUCCESS) {
                char buffer[16];
                DWORD size = sizeof buffer;
                rc = RegQueryValueExA(key, "v19", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer),
                                      &size);
                // The value has 20000 bytes and the buffer 16, so ERROR_MORE_DATA means that the
                // value was found. It counts as success here, and so as a failure to notice the
                // damage.
                if (rc == ERROR_MORE_DATA)
                    rc = ERROR_SUCCESS;
            }
            // The status alone is not enough: the error text must also name the hive file
            // concerned.
            const bool explained =
                orv::reg::lastHiveError().find("HKEY_LOCAL_MACHINE.db") != std::string::npos;
            return rc == ERROR_BADDB && explained ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << "the damage was not reported as ERROR_BADDB with the file";
        EXPECT_EQ(slurp(path), c.contents) << "the damaged file was changed";
    }
}

TEST_F(Registry, ReadOnlyHiveDeniesWritesButServesReads) {
    // Hive connections must not cross a fork, so every step runs in a child.
    // OrvWCfg is in the system store, which every user reads.
    ASSERT_EQ(inChild([] {
                  HKEY key = nullptr;
                  if (RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\OrvWake", &key) != 0)
                      return 1;
                  return setString(key, "OrvWCfg", "1") == ERROR_SUCCESS ? 0 : 2;
              }),
              0);
    const std::string path = orv::reg::hiveFilePath(HKEY_LOCAL_MACHINE);

    // Called only after the first child has written the value, which would otherwise be denied.
    root.denyHiveWrites();
    const bool asRoot = geteuid() == 0;
    const int status = inChild([asRoot] {
        // Root is not held back by permission bits, so the child first becomes an ordinary user.
        // The group goes first, because after setuid the process may no longer change it.
        if (asRoot && (setgid(65534) != 0 || setuid(65534) != 0))
            return 10;
        HKEY key = nullptr;
        // Asking for full access must fail at the open itself, while the plain open that follows
        // has to succeed.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\OrvWake", 0, KEY_ALL_ACCESS, &key) !=
            ERROR_ACCESS_DENIED)
            return 11;
        if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\OrvWake", &key) != ERROR_SUCCESS)
            return 12;
        char buffer[8];
        DWORD size = sizeof buffer;
        // setString stored "1" without a terminator, so exactly one byte comes back.
        if (RegQueryValueExA(key, "OrvWCfg", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer),
                             &size) != ERROR_SUCCESS ||
            size != 1 || buffer[0] != '1')
            return 13;
        // The handle that has just served a read must still refuse a write, and creating or
        // deleting keys must fail in the same way.
        if (RegSetValueExA(key, "OrvWCfg", 0, REG_SZ, reinterpret_cast<const BYTE*>("0"), 1) !=
            ERROR_ACCESS_DENIED)
            return 14;
        HKEY child = nullptr;
        if (RegCreateKeyA(key, "New", &child) != ERROR_ACCESS_DENIED)
            return 15;
        if (RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software") != ERROR_ACCESS_DENIED)
            return 16;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

// --- Several processes ---------------------------------------------------------------------

TEST_F(Registry, ConcurrentWritersFromTwoProcessesLoseNothing) {
    constexpr int kWrites = 150;
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        // Both forks happen before the parent opens any key in this test, so neither child
        // inherits a hive connection.
        writers[w] = fork();
        if (writers[w] == 0) {
            int failures = 0;
            for (int i = 0; i < kWrites; ++i) {
                HKEY key = nullptr;
                // Both create the same key and write into it, interleaved.
                if (RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Shared", &key) != 0) {
                    ++failures;
                    continue;
                }
                // Names such as w0-17 are unique to the writer and the round, and the data repeats
                // the name, so the parent can spot a lost value as well as one holding another's
                // data.
                const std::string name = "w" + std::to_string(w) + "-" + std::to_string(i);
                failures += setString(key, name.c_str(), name) != ERROR_SUCCESS;
                RegCloseKey(key);
            }
            // Ends the child at once, so it neither goes on in the loop to fork a writer of its
            // own nor runs the parent's checks and destructors.
            _exit(failures == 0 ? 0 : 1);
        }
    }
    // Both writers must have finished before the parent opens the key and counts on all 300
    // values.
    for (pid_t pid : writers) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Shared", &key), ERROR_SUCCESS);
    for (int w = 0; w < 2; ++w) {
        for (int i = 0; i < kWrites; ++i) {
            const std::string name = "w" + std::to_string(w) + "-" + std::to_string(i);
            EXPECT_EQ(read(key, name.c_str()), name);
        }
    }
    RegCloseKey(key);
}

TEST_F(Registry, ProcessKilledInsideATransactionLeavesAllOrNone) {
    // The writer commits groups of ten values, one transaction a group, and is
    // killed without warning: once parked inside an open transaction, once
    // while it runs freely.
    // Hive connections must not cross a fork: the parent reads only after both.
    for (bool parkInside : {true, false}) {
        // The writer sends one byte through this pipe when it reaches the point where it may be
        // killed.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t writer = fork();
        if (writer == 0) {
            HKEY key = nullptr;
            RegCreateKeyA(HKEY_LOCAL_MACHINE, parkInside ? "Software\\Parked" : "Software\\Free",
                          &key);
            // The loop has no exit, so the child never runs into the parent's code below; only the
            // signal ends it.
            for (int group = 0;; ++group) {
                orv::reg::RegTransaction transaction(HKEY_LOCAL_MACHINE);
                for (int i = 0; i < 10; ++i) {
                    const std::string name = "g" + std::to_string(group) + "-" + std::to_string(i);
                    setString(key, name.c_str(), "x");
                }
                // Groups 0 to 2 are committed by now, and group 3 is fully written but not
                // committed. The child sleeps in that state, so exactly three groups may survive.
                if (parkInside && group == 3) {
                    (void)!write(ready[1], "r", 1);
                    pause();
                }
                transaction.commit();
                // Sent after the commit, so groups 0 to 3 are certain to be stored, which gives
                // the lower bound of four checked below.
                if (!parkInside && group == 3)
                    (void)!write(ready[1], "r", 1);
            }
        }
        // With the parent's write end closed, a writer that dies early makes the read return 0
        // instead of blocking for ever.
        close(ready[1]);
        char byte;
        // The global scope is needed because the fixture's own read hides the system call.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        close(ready[0]);
        // Gives the free writer 20 ms more, so the signal lands at an unplanned point, perhaps in
        // the middle of a commit.
        if (!parkInside)
            usleep(20000);
        kill(writer, SIGKILL);
        // Waits until the writer is really gone before the next fork or the checks.
        waitpid(writer, nullptr, 0);
    }

    for (bool parkInside : {true, false}) {
        SCOPED_TRACE(parkInside ? "killed while parked in a transaction" : "killed at random");
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE,
                              parkInside ? "Software\\Parked" : "Software\\Free", &key),
                  ERROR_SUCCESS);
        int complete = 0;
        // Groups are committed in rising order, so the first empty one ends the count; the limit
        // only keeps the loop finite.
        for (int group = 0; group < 100000; ++group) {
            int present = 0;
            for (int i = 0; i < 10; ++i) {
                const std::string name = "g" + std::to_string(group) + "-" + std::to_string(i);
                LONG status;
                read(key, name.c_str(), &status);
                present += status == ERROR_SUCCESS;
            }
            // Any number from 1 to 9 would mean that part of a transaction had reached the hive.
            ASSERT_TRUE(present == 0 || present == 10) << "group " << group << ": " << present;
            if (present == 0)
                break;
            ++complete;
        }
        if (parkInside)
            EXPECT_EQ(complete, 3) << "the open transaction's group must be absent";
        else
            EXPECT_GE(complete, 4);
        RegCloseKey(key);
    }
}

// --- Where hives may lie ----------------------------------------------------------------------

// A directory that a hive lies in, in a state that another user could or could
// not use to swap the hive: the registry refuses the first kind with a reason.
enum class HiveDir { MachineRoot, RegistryDir, UserState };
// One row of the table: the state to give one directory, and the outcome expected when a hive is
// opened below it.
struct DirectoryCase {
    const char* name;
    HiveDir dir;
    mode_t mode;
    uid_t owner;         // as root only; -1 keeps it
    gid_t group;         // as root only; -1 keeps it
    const char* refusal; // part of the reason, or null when the hive opens
};

// chown takes -1 as "leave unchanged". The ids are unsigned, so the value needs a cast.
constexpr uid_t kKeep = static_cast<uid_t>(-1);
constexpr gid_t kKeepGroup = static_cast<gid_t>(-1);
// The refusal texts in the table spell out 65534 for both the user and the group, so these
// constants and those texts must change together.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

// Some rows differ in one detail only. Mode 0775 with a foreign group is refused, but accepted
// with the set-group-id bit (02775) or with group 0, while the sticky bit in 01777 does not rescue
// a directory that all may write to. 0757 and 0703 open it to others without group write access.
const DirectoryCase kDirectoryCases[] = {
    {"OwnerOnlyMachineRoot", HiveDir::MachineRoot, 0700, kKeep, kKeepGroup, nullptr},
    {"ReadableMachineRoot", HiveDir::MachineRoot, 0755, kKeep, kKeepGroup, nullptr},
    {"MachineRootWritableByAll", HiveDir::MachineRoot, 0777, kKeep, kKeepGroup,
     "every user may write to it"},
    {"StickyMachineRootWritableByAll", HiveDir::MachineRoot, 01777, kKeep, kKeepGroup,
     "every user may write to it"},
    {"RegistryDirWritableByAll", HiveDir::RegistryDir, 0757, kKeep, kKeepGroup,
     "every user may write to it"},
    {"UserStateWritableByAll", HiveDir::UserState, 0703, kKeep, kKeepGroup,
     "every user may write to it"},
    {"MachineRootOfAnotherUser", HiveDir::MachineRoot, 0755, kOtherUser, kKeepGroup,
     "belongs to another user (uid 65534)"},
    {"UserStateOfAnotherUser", HiveDir::UserState, 0700, kOtherUser, kKeepGroup,
     "belongs to another user (uid 65534)"},
    {"MachineRootWritableBySharedGroup", HiveDir::MachineRoot, 0775, kKeep, kOtherGroup,
     "(gid 65534) may write to it"},
    {"SetGroupIdMachineRootSharedOnPurpose", HiveDir::MachineRoot, 02775, kKeep, kOtherGroup,
     nullptr},
    {"MachineRootWritableByOwnersPrivateGroup", HiveDir::MachineRoot, 0775, kKeep, 0, nullptr},
};

class HiveDirectory : public testing::TestWithParam<DirectoryCase> {
protected:
    orv::test::TempRoot root;
};

TEST_P(HiveDirectory, AnotherUsersOrWritableDirectoryIsRefusedWithTheReason) {
    const DirectoryCase& c = GetParam();
    const bool asRoot = geteuid() == 0;
    // Rows that keep both owner and group still run for an ordinary user.
    if (!asRoot && (c.owner != kKeep || c.group != kKeepGroup))
        GTEST_SKIP() << "changing a directory's owner needs root";
    const HKEY hive = c.dir == HiveDir::UserState ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    const std::filesystem::path file = orv::reg::hiveFilePath(hive);
    std::filesystem::path dir = file.parent_path();
    // The machine hive lies two levels below its root, so MachineRoot goes up once more from the
    // directory that holds the file. The other two kinds mean that directory itself.
    if (c.dir == HiveDir::MachineRoot)
        dir = dir.parent_path();
    std::filesystem::create_directories(file.parent_path());
    // The owner is set before the mode because a change of owner may clear the set-group-id bit,
    // which the 02775 row needs.
    ASSERT_EQ(::chown(dir.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);

    // Hive connections must not cross a fork: the parent never opens this one.
    const int status = inChild([&] {
        HKEY key = nullptr;
        const LONG rc = RegCreateKeyA(hive, "Software\\OrvWake", &key);
        if (!c.refusal)
            return rc == ERROR_SUCCESS ? 0 : 1;
        if (rc != ERROR_ACCESS_DENIED)
            return 2;
        const std::string why = orv::reg::lastHiveError();
        // The text must contain the refusal, the exact directory followed by a colon, and the
        // row's own reason. Checking the path shows that the right level was blamed, not merely
        // the hive file below it.
        if (why.find("refusing") == std::string::npos ||
            why.find(dir.string() + ": ") == std::string::npos ||
            why.find(c.refusal) == std::string::npos) {
            // The parent sees only the number 3, so the child prints the text itself.
            std::fprintf(stderr, "reason given: %s\n", why.c_str());
            return 3;
        }
        return 0;
    });
    EXPECT_EQ(status, 0);
    if (c.refusal) {
        // The check has to come before the hive is created, since a refusal afterwards would leave
        // a file behind.
        EXPECT_FALSE(std::filesystem::exists(file)) << "a hive was made in a refused directory";
    }
}

// The row's name becomes part of the test's name, so each must be unique and made of letters,
// digits or underscores only.
INSTANTIATE_TEST_SUITE_P(Registry, HiveDirectory, testing::ValuesIn(kDirectoryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A directory that the root's owner shares with nobody stays readable to
// other users: the machine hive of a root-owned root serves an ordinary user.
TEST_F(Registry, RootOwnedMachineRootServesOtherUsers) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    ASSERT_EQ(inChild([this] {
                  HKEY key = nullptr;
                  if (RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\OrvWake", &key) != 0)
                      return 1;
                  return setString(key, "ShowIcon", "1") == ERROR_SUCCESS ? 0 : 2;
              }),
              0);
    // Comes after the root child has made the hive and before the second child opens it as an
    // ordinary user.
    root.denyHiveWrites();
    EXPECT_EQ(inChild([] {
                  // Group before user again, as the right to change groups is lost with the root
                  // id.
                  if (setgid(kOtherGroup) != 0 || setuid(kOtherUser) != 0)
                      return 10;
                  HKEY key = nullptr;
                  return RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\OrvWake", &key) == ERROR_SUCCESS
                             ? 0
                             : 11;
              }),
              0);
}

// --- The read cache and secrets ------------------------------------------------------------

TEST_F(Registry, ForgettingACachedValueKeepsItReadable) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\OrvWake", &key), ERROR_SUCCESS);
    ASSERT_EQ(setString(key, "PassPhrase", "maple"), ERROR_SUCCESS);
    EXPECT_EQ(read(key, "PassPhrase"), "maple"); // now cached
    // Forgetting drops only the cached copy, not the stored value. The next two calls, with an
    // unknown name and with a null name on a root key, must pass without harm.
    orv::reg::forgetCachedValue(key, "PassPhrase");
    orv::reg::forgetCachedValue(key, "NoSuchValue");
    orv::reg::forgetCachedValue(HKEY_CURRENT_USER, nullptr);
    // Asks in another letter case, so the lookup after forgetting must ignore case as well.
    EXPECT_EQ(read(key, "passphrase"), "maple") << "read again from the hive file";
    RegCloseKey(key);
    orv::reg::forgetCachedValue(key, "PassPhrase"); // a closed handle: nothing to do
}

} // namespace
