// Enumeration by index: what a walk sees while the process itself, its other
// threads or another process change the key.
#include "platform/win32/regfile.h"
#include "platform/win32/registry.h"

#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kKeyPath = "Software\\Churn";
constexpr int kFillers = 400;
constexpr int kStables = 8;
constexpr int kBaseSubkeys = 150;
constexpr int kRounds = 40;

std::string numbered(const char* prefix, int number) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%05d", prefix, number);
    return text;
}

LONG setString(HKEY key, const std::string& name, const std::string& data) {
    return RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>(data.size() + 1));
}

std::uint32_t counter() {
    return orv::reg::hiveChangeCounter(HKEY_LOCAL_MACHINE).value_or(0);
}

// One call of a walk, bracketed by the hive's change counter: calls between
// two equal readings were all answered from the state of that moment.
struct Call {
    std::uint32_t before;
    std::uint32_t after;
    std::string name;
    std::string data;
};

enum class Walk { Values, Subkeys };

// Walks the key by index as callers do, up to ERROR_NO_MORE_ITEMS.
std::vector<Call> walk(HKEY key, Walk what) {
    std::vector<Call> calls;
    for (DWORD index = 0;; ++index) {
        char name[REG_MAX_VALUE_NAME + 1];
        DWORD chars = sizeof name;
        char data[64];
        DWORD size = sizeof data;
        DWORD type = REG_NONE;
        const std::uint32_t before = counter();
        const LONG status =
            what == Walk::Values
                ? RegEnumValueA(key, index, name, &chars, nullptr, &type,
                                reinterpret_cast<BYTE*>(data), &size)
                : RegEnumKeyExA(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
        const std::uint32_t after = counter();
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        EXPECT_EQ(status, ERROR_SUCCESS) << "index " << index;
        if (status != ERROR_SUCCESS)
            break;
        Call call{before, after, std::string(name, chars), {}};
        if (what == Walk::Values) {
            EXPECT_EQ(type, DWORD(REG_SZ)) << call.name;
            EXPECT_TRUE(size > 0 && data[size - 1] == '\0') << call.name;
            call.data.assign(data, size > 0 ? size - 1 : 0);
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

// Within the calls answered from one state, no name comes twice.
void expectNoDuplicateWithinOneState(const std::vector<Call>& calls) {
    std::map<std::uint32_t, std::set<std::string>> seen;
    for (const Call& call : calls) {
        if (call.before != call.after)
            continue; // the hive changed during the call
        EXPECT_TRUE(seen[call.before].insert(call.name).second)
            << call.name << " twice at change counter " << call.before;
    }
}

std::vector<std::string> namesOf(const std::vector<Call>& calls) {
    std::vector<std::string> names;
    for (const Call& call : calls)
        names.push_back(call.name);
    return names;
}

// The key as registry_churn leaves it after `rounds` rounds: values in the
// order they were first written (a value deleted and written again goes to
// the end), with their data; subkeys by name.
struct Expected {
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<std::string> subkeys;
};

Expected expectedAfter(int rounds) {
    Expected out;
    for (int i = 0; i < kFillers; ++i)
        out.values.emplace_back(numbered("Filler", i), "filler");
    for (int i = 0; i < kStables; ++i)
        out.values.emplace_back(numbered("Stable", i), "stable");
    auto erase = [&](const std::string& name) {
        std::erase_if(out.values, [&](const auto& value) { return value.first == name; });
    };
    std::set<std::string> subkeys;
    for (int i = 0; i < kBaseSubkeys; ++i)
        subkeys.insert(numbered("Base", i));
    for (int round = 0; round < rounds; ++round) {
        const std::string data = "round " + std::to_string(round);
        out.values.emplace_back(numbered("Churn", round), data);
        subkeys.insert(numbered("Sub", round));
        if (round >= 4) {
            erase(numbered("Churn", round - 4));
            subkeys.erase(numbered("Sub", round - 4));
        }
        if (round % 3 == 0) {
            erase(numbered("Stable", round % 8));
            out.values.emplace_back(numbered("Stable", round % 8), data);
        }
    }
    out.subkeys.assign(subkeys.begin(), subkeys.end()); // one case and width: byte order is theirs
    return out;
}

class RegistryEnumeration : public testing::Test {
protected:
    orv::test::TempRoot root;
    HKEY key = nullptr;

    void SetUp() override {
        orv::reg::RegTransaction transaction(HKEY_LOCAL_MACHINE);
        ASSERT_EQ(transaction.status(), ERROR_SUCCESS);
        ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, kKeyPath, &key), ERROR_SUCCESS);
        for (int i = 0; i < kFillers; ++i)
            ASSERT_EQ(setString(key, numbered("Filler", i), "filler"), ERROR_SUCCESS);
        for (int i = 0; i < kStables; ++i)
            ASSERT_EQ(setString(key, numbered("Stable", i), "stable"), ERROR_SUCCESS);
        for (int i = 0; i < kBaseSubkeys; ++i) {
            HKEY sub = nullptr;
            ASSERT_EQ(RegCreateKeyA(key, numbered("Base", i).c_str(), &sub), ERROR_SUCCESS);
            RegCloseKey(sub);
        }
        ASSERT_EQ(transaction.commit(), ERROR_SUCCESS);
    }
    void TearDown() override {
        if (key)
            RegCloseKey(key);
    }

    void expectState(HKEY at, const Expected& expected) {
        const std::vector<Call> values = walk(at, Walk::Values);
        std::vector<std::pair<std::string, std::string>> got;
        for (const Call& call : values)
            got.emplace_back(call.name, call.data);
        EXPECT_EQ(got, expected.values);
        EXPECT_EQ(namesOf(walk(at, Walk::Subkeys)), expected.subkeys);
    }
};

TEST_F(RegistryEnumeration, WalksEveryValueAndSubkeyOnceInTheirOrder) {
    expectState(key, expectedAfter(0));
    // A handle whose walk has ended walks again from the start.
    expectState(key, expectedAfter(0));
}

// The walks a test process makes while registry_churn, a second process,
// writes and deletes values and subkeys of the same key, one commit each.
TEST_F(RegistryEnumeration, WalksWhileAnotherProcessChangesTheKeyThenSeesItsFinalState) {
    const std::string program = std::string(ORV_BIN_DIR) + "/registry_churn";
    const std::string rounds = std::to_string(kRounds);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(kKeyPath),
                            const_cast<char*>(rounds.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);

    // Two threads walk the same handle, as a program's threads may.
    std::atomic<bool> childRunning{true};
    auto walker = [&] {
        do {
            expectNoDuplicateWithinOneState(walk(key, Walk::Values));
            expectNoDuplicateWithinOneState(walk(key, Walk::Subkeys));
        } while (childRunning);
    };
    std::thread second(walker);
    int status = 0;
    std::thread reaper([&] {
        while (waitpid(child, &status, 0) < 0) {
        }
        childRunning = false;
    });
    walker();
    reaper.join();
    second.join();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "registry_churn failed";

    // The same handle, whose listing may be from before the end, and a new one.
    expectState(key, expectedAfter(kRounds));
    HKEY fresh = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKeyPath, 0, KEY_READ, &fresh), ERROR_SUCCESS);
    expectState(fresh, expectedAfter(kRounds));
    RegCloseKey(fresh);
}

// Inside a transaction the hive file shows nothing of the thread's own
// changes yet: a walk must see them all the same, and after a rollback the
// state before them.
TEST_F(RegistryEnumeration, SeesTheThreadsOwnUncommittedChangesAndTheirRollback) {
    const Expected before = expectedAfter(0);
    expectState(key, before);
    {
        orv::reg::RegTransaction transaction(key);
        ASSERT_EQ(transaction.status(), ERROR_SUCCESS);
        ASSERT_EQ(walk(key, Walk::Values).size(), before.values.size());
        ASSERT_EQ(RegDeleteValueA(key, numbered("Filler", 0).c_str()), ERROR_SUCCESS);
        ASSERT_EQ(setString(key, "Added", "inside"), ERROR_SUCCESS);
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKeyA(key, "Added", &sub), ERROR_SUCCESS);
        RegCloseKey(sub);

        Expected inside = before;
        inside.values.erase(inside.values.begin());
        inside.values.emplace_back("Added", "inside");
        inside.subkeys.insert(inside.subkeys.begin(), "Added");
        expectState(key, inside);
        // Left uncommitted: rolled back.
    }
    expectState(key, before);
}

// Another process deletes the key between two calls of a walk.
TEST_F(RegistryEnumeration, EndsWithKeyDeletedWhenTheKeyGoesDuringTheWalk) {
    char name[64];
    DWORD chars = sizeof name;
    ASSERT_EQ(RegEnumValueA(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    const orv::test::ProgramRun run =
        orv::test::runProgram("orvreg", {"delete", "HKLM\\Software\\Churn", "/f"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    chars = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 1, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_KEY_DELETED);
    chars = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_KEY_DELETED);
}

// `orvreg delete /va` reads the names once and then deletes them (a deletion
// makes the next walk read the key again).
TEST_F(RegistryEnumeration, ToolDeletesAllValuesOfALargeKeyAndKeepsItsSubkeys) {
    const orv::test::ProgramRun run =
        orv::test::runProgram("orvreg", {"delete", "HKLM\\Software\\Churn", "/va", "/f"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(walk(key, Walk::Values).empty());
    EXPECT_EQ(namesOf(walk(key, Walk::Subkeys)), expectedAfter(0).subkeys);
}

} // namespace
