// The hive's change watch: what moves it (a commit by this process or by
// another program, to either store) and what does not (reads).
#include "platform/win32/hive_watch.h"
#include "platform/win32/reg_key.h"

#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void setByThisProcess(const char* name, const char* data) {
    const orv::RegKey key = orv::RegKey::create(HKEY_LOCAL_MACHINE, "Software\\OrvWake");
    ASSERT_TRUE(key);
    ASSERT_EQ(key.setString(name, data), ERROR_SUCCESS);
}

orv::test::ProgramRun orvreg(const std::vector<std::string>& args) {
    return orv::test::runProgram("orvreg", args);
}

TEST(HiveWatch, CommitsOfAnyProgramMoveItAndReadsDoNot) {
    orv::test::TempRoot root;
    setByThisProcess("ShowIcon", "1");
    orv::reg::HiveWatch watch(HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(watch.changed()) << "the first look reads";
    EXPECT_FALSE(watch.changed());

    // Reads, here and by another program, change nothing.
    EXPECT_EQ(orv::RegKey::open(HKEY_LOCAL_MACHINE, "Software\\OrvWake").string("ShowIcon"), "1");
    const auto query = orvreg({"query", "HKLM\\Software\\OrvWake", "/v", "ShowIcon"});
    ASSERT_EQ(query.exitCode, 0) << query.err;
    EXPECT_FALSE(watch.changed());

    const struct {
        const char* name;
        bool anotherProgram;
        const char* value; // a member store value, and one of the system store
    } commits[] = {
        {"this process, ShowIcon", false, "ShowIcon"},
        {"another program, ShowIcon", true, "ShowIcon"},
        {"this process, the utility's command line", false, "OrvWCfg"},
        {"another program, the utility's command line", true, "OrvWCfg"},
    };
    for (const auto& c : commits) {
        SCOPED_TRACE(c.name);
        if (c.anotherProgram) {
            const auto add =
                orvreg({"add", "HKLM\\Software\\OrvWake", "/v", c.value, "/d", "0", "/f"});
            ASSERT_EQ(add.exitCode, 0) << add.err;
        } else {
            setByThisProcess(c.value, "0");
        }
        EXPECT_TRUE(watch.changed()) << "seen at the first look after the commit";
        EXPECT_FALSE(watch.changed()) << "and once";
    }
}

TEST(HiveWatch, AWatchMadeBeforeTheHiveExistsWatchesItOnceItDoes) {
    orv::test::TempRoot root;
    const auto folder =
        std::filesystem::path(orv::reg::hiveFilePath(HKEY_LOCAL_MACHINE)).parent_path();
    std::filesystem::remove_all(folder); // a machine root where no program has run yet
    orv::reg::HiveWatch watch(HKEY_LOCAL_MACHINE);
    // Nothing to watch yet: every look says "read again".
    EXPECT_TRUE(watch.changed());
    EXPECT_TRUE(watch.changed());
    setByThisProcess("ShowIcon", "1");
    EXPECT_TRUE(watch.changed());
    EXPECT_FALSE(watch.changed()) << "watched from the look after the hive was made";
    setByThisProcess("ShowIcon", "0");
    EXPECT_TRUE(watch.changed());
}

// A user outside the member store's group may not read its folder, and
// nothing in it can change what that user reads: the watch rests (no look
// reads the hive again) and still sees a commit to the system store. Before,
// every tick of that user's tray read the hive.
TEST(HiveWatch, AMemberFolderTheUserMayNotReadLeavesTheWatchAtRest) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs as another user, which needs root";
    orv::test::TempRoot root;
    setByThisProcess("OrvWCfg", "1"); // both stores made; the member folder root's and its group's
    root.denyHiveWrites();            // the root opened to others, as installed
    int ready[2];
    int committed[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(committed), 0);
    const pid_t watcher = ::fork();
    if (watcher == 0) {
        ::close(ready[0]);
        ::close(committed[1]);
        // The watch opens no registry connection: nothing of the parent's crosses the fork.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        orv::reg::HiveWatch watch(HKEY_LOCAL_MACHINE);
        if (!watch.changed())
            ::_exit(11); // the first look reads
        if (watch.changed() || watch.changed())
            ::_exit(12); // at rest
        char byte = 0;
        if (::write(ready[1], "r", 1) != 1 || ::read(committed[0], &byte, 1) != 1)
            ::_exit(13);
        if (!watch.changed())
            ::_exit(14); // root's commit to the system store is seen
        ::_exit(watch.changed() ? 15 : 0);
    }
    ::close(ready[1]);
    ::close(committed[0]);
    // Root commits once the watcher is at rest (a watcher that failed ends the pipe).
    char byte = 0;
    if (::read(ready[0], &byte, 1) == 1) {
        setByThisProcess("OrvWCfg", "2");
        EXPECT_EQ(::write(committed[1], "c", 1), 1);
    }
    ::close(ready[0]);
    ::close(committed[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(watcher, &status, 0), watcher);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
