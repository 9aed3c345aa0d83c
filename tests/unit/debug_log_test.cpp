/*
 * Runs child processes that write debug output and checks from outside where the lines land, as
 * ORV_DEBUG directs: nowhere, to stderr or to a log file. Each test builds an environment block,
 * starts the child, waits for it to end and only then reads the files it left. One test has many
 * threads write to one log in two successive runs. Another puts something at the log's path
 * beforehand and checks that the child either takes the file over as owner-only or refuses it and
 * leaves it untouched.
 */
#include "platform/win32/debug_log.h"

#include "tests/support/named_rows.h"
#include "tests/support/temp_root.h"
#include "tests/unit/child_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using orv::test::PrintTo; // table rows print as their names

namespace fs = std::filesystem;

// std::getline drops the newline and still returns a last line that has none, so a missing final
// newline goes unnoticed here. Empty text gives an empty list, not one empty line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// What the child's "debug-log" script sends, line by line.
const std::vector<std::string> kScriptLines = {"abcdef", "x", "yz", "answer=42", "tail"};

// The environment variable's value (nullopt: unset; {log} stands for a log
// file path) and where the script's lines must appear.
enum class Target { Nowhere, File, Stderr };
struct TargetCase {
    const char* name;
    // Unset and set to an empty string are separate cases, which is why this is an optional and
    // not a plain string.
    std::optional<std::string> value;
    Target target;
};

const TargetCase kTargetCases[] = {
    {"OffWhenUnset", std::nullopt, Target::Nowhere}, {"OffWhenEmpty", "", Target::Nowhere},
    {"OffWhenZero", "0", Target::Nowhere},           {"OneMeansStderr", "1", Target::Stderr},
    {"StderrByName", "stderr", Target::Stderr},      {"FilePath", "{log}", Target::File},
};

class DebugLogTarget : public ::testing::TestWithParam<TargetCase> {
protected:
    // gtest builds a new fixture object for each case, so no case sees the log of another.
    orv::test::TempRoot m_root;
};

TEST_P(DebugLogTarget, LinesGoWhereOrvDebugSays) {
    const TargetCase& c = GetParam();
    // The test itself never creates this file, so its existence afterwards shows that the child
    // opened it.
    const fs::path log = m_root.path() / "debug.log";
    const fs::path err = m_root.path() / "stderr.txt";
    std::optional<std::string> value = c.value;
    // An unset optional compares unequal to any text, so the unset case passes through unchanged.
    if (value == "{log}")
        value = log.string();
    std::string environment = orv::test::environmentBlock({{"ORV_DEBUG", value}});
    PROCESS_INFORMATION child = orv::test::startChild({"debug-log", err.string()}, &environment);
    ASSERT_NE(child.hProcess, nullptr);
    // The child must have ended before its files are read, or lines still to come would be missed.
    ASSERT_EQ(WaitForSingleObject(child.hProcess, orv::test::kWaitBoundMs), WAIT_OBJECT_0);
    // Starts at 1 so that a failed GetExitCodeProcess, which leaves it alone, cannot pass for a
    // clean exit.
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    EXPECT_EQ(code, 0u);
    // Both handles belong to the caller and need closing. The process id stays readable in the
    // struct and is used below.
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);

    std::vector<std::string> expected;
    // Every logged line starts with the id of the process that wrote it, for example "[1234]
    // abcdef".
    const std::string prefix = "[" + std::to_string(child.dwProcessId) + "] ";
    for (const std::string& line : kScriptLines)
        expected.push_back(prefix + line);
    const std::vector<std::string> none;
    // Checked for all three targets: with a log file or with logging off, stderr must stay empty.
    EXPECT_EQ(lines(orv::test::readFile(err)), c.target == Target::Stderr ? expected : none);
    if (c.target == Target::File)
        EXPECT_EQ(lines(orv::test::readFile(log)), expected);
    else
        EXPECT_FALSE(fs::exists(log));
}

INSTANTIATE_TEST_SUITE_P(DebugLog, DebugLogTarget, ::testing::ValuesIn(kTargetCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Three checks work together: each line has the whole shape, no line occurs twice, and the total
// is right. So none can be split, merged, repeated or lost without a failure.
TEST(DebugLog, ThreadsNeverSplitEachOthersLinesAndProcessesAppend) {
    orv::test::TempRoot root;
    const fs::path log = root.path() / "debug.log";
    std::string environment = orv::test::environmentBlock({{"ORV_DEBUG", log.string()}});
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    constexpr int kRuns = 2; // the second run appends to the first one's lines
    std::set<std::string> pids;
    for (int run = 0; run < kRuns; ++run) {
        PROCESS_INFORMATION child = orv::test::startChild(
            {"debug-threads", std::to_string(kThreads), std::to_string(kLines)}, &environment);
        ASSERT_NE(child.hProcess, nullptr);
        // The wait is inside the loop, so the runs follow one another: this tests that a later
        // process keeps the earlier lines, not that two processes write at once.
        ASSERT_EQ(WaitForSingleObject(child.hProcess, orv::test::kWaitBoundMs), WAIT_OBJECT_0);
        pids.insert(std::to_string(child.dwProcessId));
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
    const std::regex whole(R"(\[(\d+)\] thread (\d+) line (\d+) end)");
    std::set<std::string> seen;
    const std::vector<std::string> logged = lines(orv::test::readFile(log));
    for (const std::string& line : logged) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, whole)) << "split line: " << line;
        EXPECT_TRUE(pids.count(match[1])) << line;
        EXPECT_TRUE(seen.insert(line).second) << "twice: " << line;
    }
    // 2 runs of 8 threads with 300 lines each make 4800 lines.
    EXPECT_EQ(logged.size(), std::size_t(kRuns * kThreads * kLines));
}

// What is at the log's path before the first output, and what must come of it.
enum class Planted {
    Nothing,
    OwnFileOpenToAll,
    LinkToFile,
    DanglingLink,
    HardLink,
    OtherUsersFile
};
struct PlantedCase {
    const char* name;
    Planted planted;
    // Null also selects the branch of the test that expects a private log file and a silent
    // stderr.
    const char* refusal; // part of the message on stderr, or null when lines are logged
};

const PlantedCase kPlantedCases[] = {
    {"NewFileIsOwnerOnly", Planted::Nothing, nullptr},
    {"OwnOlderFileBecomesOwnerOnly", Planted::OwnFileOpenToAll, nullptr},
    {"LinkToAFileIsNotFollowed", Planted::LinkToFile, "is a symbolic link"},
    {"DanglingLinkIsNotFollowed", Planted::DanglingLink, "is a symbolic link"},
    {"SecondNameOfAFileIsRefused", Planted::HardLink, "has other names"},
    {"AnotherUsersFileIsRefused", Planted::OtherUsersFile, "belongs to another user"},
};

class DebugLogFile : public ::testing::TestWithParam<PlantedCase> {
protected:
    orv::test::TempRoot m_root;
};

// Plants the case's object at the log's path, runs the child, then follows one of two paths:
// without a refusal the log must hold the lines with mode 0600, otherwise stderr must give the
// reason and the planted object must be unchanged. The child exits with 0 in both.
TEST_P(DebugLogFile, IsPrivateAndNeverSomeoneElses) {
    const PlantedCase& c = GetParam();
    if (c.planted == Planted::OtherUsersFile && geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const fs::path log = m_root.path() / "debug.log";
    const fs::path victim = m_root.path() / "victim";
    const fs::path err = m_root.path() / "stderr.txt";
    const std::string victimText = "not a log\n";
    // A separate step, because the dangling link needs the victim to be missing.
    auto plantVictim = [&] { std::ofstream(victim) << victimText; };
    switch (c.planted) {
    case Planted::Nothing:
        break;
    case Planted::OwnFileOpenToAll:
        // The temporary stream closes at the end of the statement, so the file exists before its
        // mode is set.
        std::ofstream(log) << "";
        fs::permissions(log, fs::perms(0644));
        break;
    case Planted::LinkToFile:
        plantVictim();
        fs::create_symlink(victim, log);
        break;
    case Planted::DanglingLink:
        fs::create_symlink(victim, log);
        break;
    case Planted::HardLink:
        plantVictim();
        // Both names now lead to the same file, so anything written through the log's name would
        // show up when the victim is read.
        fs::create_hard_link(victim, log);
        break;
    case Planted::OtherUsersFile:
        std::ofstream(log) << victimText;
        ASSERT_EQ(::chown(log.c_str(), 65534, 65534), 0);
        break;
    }
    struct stat before {};
    // Records the victim's mode before the child runs. This succeeds only for the symbolic link to
    // a file and the hard link, the two cases that plant a victim.
    const bool victimThere = ::lstat(victim.c_str(), &before) == 0;

    std::string environment = orv::test::environmentBlock({{"ORV_DEBUG", log.string()}});
    PROCESS_INFORMATION child = orv::test::startChild({"debug-log", err.string()}, &environment);
    ASSERT_NE(child.hProcess, nullptr);
    ASSERT_EQ(WaitForSingleObject(child.hProcess, orv::test::kWaitBoundMs), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);

    const std::string said = orv::test::readFile(err);
    struct stat info {};
    if (!c.refusal) {
        EXPECT_EQ(said, "");
        ASSERT_EQ(::lstat(log.c_str(), &info), 0);
        // The mask drops the file type bits and keeps the permission and special bits, so the mode
        // must be exactly 0600.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        // Counting is enough here, as the target test already compares the text of the lines.
        EXPECT_EQ(lines(orv::test::readFile(log)).size(), kScriptLines.size());
        return;
    }
    EXPECT_NE(said.find("ORV_DEBUG: refusing " + log.string() + ": "), std::string::npos) << said;
    EXPECT_NE(said.find(c.refusal), std::string::npos) << said;
    // Looks for a piece of the script line "answer=42": a refused log must not make the output
    // fall back to stderr.
    EXPECT_EQ(said.find("answer"), std::string::npos) << "a line went to stderr instead";
    if (c.planted == Planted::OtherUsersFile) {
        EXPECT_EQ(orv::test::readFile(log), victimText);
    }
    if (c.planted == Planted::LinkToFile || c.planted == Planted::DanglingLink) {
        // lstat looks at the link itself, where stat would follow it and report on the target.
        ASSERT_EQ(::lstat(log.c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced";
    }
    if (victimThere) {
        EXPECT_EQ(orv::test::readFile(victim), victimText) << "the planted target was written";
        ASSERT_EQ(::lstat(victim.c_str(), &info), 0);
        // The mode must not change either, since making the log owner-only through a link would
        // alter the victim.
        EXPECT_EQ(info.st_mode, before.st_mode);
    } else {
        EXPECT_FALSE(fs::exists(victim)) << "the dangling link's target was created";
    }
}

INSTANTIATE_TEST_SUITE_P(DebugLog, DebugLogFile, ::testing::ValuesIn(kPlantedCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
