#include "platform/debug_log.h"

#include "tests/support/temp_root.h"
#include "tests/unit/child_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Table rows print as their names in test output.
template <class Case>
requires requires(const Case& c) {
    c.name;
}
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

namespace fs = std::filesystem;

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
    orv::test::TempRoot m_root;
};

TEST_P(DebugLogTarget, LinesGoWhereOrvDebugSays) {
    const TargetCase& c = GetParam();
    const fs::path log = m_root.path() / "debug.log";
    const fs::path err = m_root.path() / "stderr.txt";
    std::optional<std::string> value = c.value;
    if (value == "{log}")
        value = log.string();
    std::string environment = orv::test::environmentBlock({{"ORV_DEBUG", value}});
    PROCESS_INFORMATION child = orv::test::startChild({"debug-log", err.string()}, &environment);
    ASSERT_NE(child.hProcess, nullptr);
    ASSERT_EQ(WaitForSingleObject(child.hProcess, orv::test::kWaitBoundMs), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);

    std::vector<std::string> expected;
    const std::string prefix = "[" + std::to_string(child.dwProcessId) + "] ";
    for (const std::string& line : kScriptLines)
        expected.push_back(prefix + line);
    const std::vector<std::string> none;
    EXPECT_EQ(lines(orv::test::readFile(err)), c.target == Target::Stderr ? expected : none);
    if (c.target == Target::File)
        EXPECT_EQ(lines(orv::test::readFile(log)), expected);
    else
        EXPECT_FALSE(fs::exists(log));
}

INSTANTIATE_TEST_SUITE_P(DebugLog, DebugLogTarget, ::testing::ValuesIn(kTargetCases),
                         [](const auto& info) { return std::string(info.param.name); });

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
    EXPECT_EQ(logged.size(), std::size_t(kRuns * kThreads * kLines));
}

} // namespace
