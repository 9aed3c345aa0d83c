// The hive's change watch: what moves it (a commit by this process or by
// another program, to either store) and what does not (reads).
#include "platform/win32/hive_watch.h"
#include "platform/win32/reg_key.h"

#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

} // namespace
