#include "platform/win32/process.h"

#include "tests/support/named_rows.h"
#include "tests/support/temp_root.h"
#include "tests/unit/child_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using orv::test::PrintTo; // table rows print as their names

namespace fs = std::filesystem;
using orv::test::childDid;
using orv::test::kWaitBoundMs;
using orv::test::readWords;
using Words = std::vector<std::string>;

// Replaces {bin} (where the test programs are), {tmp} (this test's own
// directory) and {out} (the child's output file).
std::string expand(std::string text, const fs::path& tmp) {
    const std::pair<std::string, std::string> names[] = {
        {"{bin}", ORV_BIN_DIR}, {"{tmp}", tmp.string()}, {"{out}", (tmp / "out").string()}};
    // The search starts from the front again after a replacement, so a marker that occurs twice is
    // filled in twice. A value must therefore not contain its own marker, or the inner loop would
    // not end. With /t/x as tmp, "{tmp}/missing -x" becomes "/t/x/missing -x".
    for (const auto& [name, value] : names)
        for (std::size_t at; (at = text.find(name)) != std::string::npos;)
            text.replace(at, name.size(), value);
    return text;
}

bool processIsGone(pid_t pid) {
    // Signal 0 delivers nothing and just asks whether the pid exists. A zombie still counts as
    // existing, so ESRCH means that the child has ended and has been waited for as well.
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

void writeExecutable(const fs::path& path, const std::string& content, fs::perms perms) {
    // The temporary stream is flushed and closed at the end of this statement. That matters for
    // programs, since Linux refuses to execute a file that is still open for writing.
    std::ofstream(path, std::ios::binary) << content;
    // This replaces the whole mode, so the caller's perms alone decide whether the file can be
    // executed.
    fs::permissions(path, perms);
}

// A shell script that records its arguments (NUL-terminated) in a file.
std::string recorderScript(const fs::path& record) {
    // The script writes under a .partial name and renames the file when it is complete, so a test
    // that polls for the final name cannot read half a record. The path stands in single quotes
    // and must not contain one itself.
    return "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + record.string() +
           ".partial' && mv '" + record.string() + ".partial' '" + record.string() + "'\n";
}

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tmp() / "dir with space");
        // A link gives the child program a path with blanks in it without a copy of the program.
        fs::create_symlink(orv::test::childProgram(), tmp() / "dir with space" / "orv_test_child");
        // Readable but without an execute bit: the launch has to fail on permission.
        writeExecutable(tmp() / "data.txt", "hello\n",
                        fs::perms::owner_read | fs::perms::owner_write);
        // Executable by its mode but in no format the system can run, so the launch gets past the
        // permission check and fails on the content.
        writeExecutable(tmp() / "garbage", std::string("\x01\x02\x03 not a program\n"),
                        fs::perms::owner_all);
    }

    const fs::path& tmp() const { return m_root.path(); }
    fs::path out() const { return tmp() / "out"; }

private:
    // gtest builds a new fixture for each test and each table row, so the output file does not
    // exist until the child of that same test has written it.
    orv::test::TempRoot m_root;
};

// WinExec runs the program and returns at once; the child records its argv.
struct LaunchCase {
    const char* name;
    const char* line;
    // The first word is argv[0] in the spelling of the command line: the ".exe" row expects
    // "orv_test_child.exe" there, although the program found has no such ending.
    Words words; // with {bin}, {tmp}, {out} as in the line
};

const LaunchCase kLaunchCases[] = {
    {"BareNameFoundNextToTheProgram",
     R"(orv_test_child argv {out} 0 a "b c" d\"e)",
     {"orv_test_child", "argv", "{out}", "0", "a", "b c", R"(d"e)"}},
    {"ExeEndingDropped",
     "orv_test_child.exe argv {out} 0",
     {"orv_test_child.exe", "argv", "{out}", "0"}},
    {"AbsolutePath",
     "{bin}/orv_test_child argv {out} 0 x",
     {"{bin}/orv_test_child", "argv", "{out}", "0", "x"}},
    {"QuotedPathWithSpaces",
     R"("{tmp}/dir with space/orv_test_child" argv {out} 0 "last arg")",
     {"{tmp}/dir with space/orv_test_child", "argv", "{out}", "0", "last arg"}},
    {"UnquotedPathWithSpaces",
     "{tmp}/dir with space/orv_test_child argv {out} 0 x",
     {"{tmp}/dir with space/orv_test_child", "argv", "{out}", "0", "x"}},
    {"LeadingBlanksAndTabs",
     " \t orv_test_child\targv\t{out}\t0",
     {"orv_test_child", "argv", "{out}", "0"}},
    {"BackslashesInArguments",
     R"(orv_test_child argv {out} 0 C:\dir\ "C:\dir two\\")",
     {"orv_test_child", "argv", "{out}", "0", R"(C:\dir\)", R"(C:\dir two\)"}},
};

class WinExecLaunch : public ProcessTest, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(WinExecLaunch, RunsTheProgramWithTheSplitArguments) {
    const std::string line = expand(GetParam().line, tmp());
    EXPECT_GT(WinExec(line.c_str(), SW_SHOWNORMAL), 31u) << line;
    ASSERT_TRUE(childDid([&] { return fs::exists(out()); })) << line;
    Words expected;
    for (const std::string& word : GetParam().words)
        expected.push_back(expand(word, tmp()));
    EXPECT_EQ(readWords(out()), expected) << line;
}

// The row names become part of the test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Process, WinExecLaunch, ::testing::ValuesIn(kLaunchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Command lines that start nothing, and what each call reports.
struct FailureCase {
    const char* name;
    const char* line;
    UINT winExecResult;
    LONG createProcessError;
};

// The two calls differ in the last two rows: WinExec gives ERROR_BAD_FORMAT for both, while
// CreateProcessA tells a refused file from one that is no program. In the unquoted row with blanks
// the first candidate is "{tmp}/no", whose directory exists, so the result is file not found and
// not path not found, unlike "{tmp}/no-such-dir/prog".
const FailureCase kFailureCases[] = {
    {"Empty", "", ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
    {"Blank", " \t ", ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
    {"MissingFile", "{tmp}/missing -x", ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
    {"MissingDirectory", "{tmp}/no-such-dir/prog -x", ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
    {"MissingBareName", "orv-no-such-program -x", ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
    {"QuotedMissingWithSpaces", R"("{tmp}/dir with space/missing" x)", ERROR_FILE_NOT_FOUND,
     ERROR_FILE_NOT_FOUND},
    {"UnquotedMissingReportsShortestPrefix", "{tmp}/no such dir/prog x", ERROR_FILE_NOT_FOUND,
     ERROR_FILE_NOT_FOUND},
    {"QuotedEmptyName", R"("" x)", ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
    {"DirectoryIsNoProgram", "{tmp}", ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
    {"FileWithoutExecutePermission", "{tmp}/data.txt", ERROR_BAD_FORMAT, ERROR_ACCESS_DENIED},
    {"ExecutableThatIsNoProgram", "{tmp}/garbage arg", ERROR_BAD_FORMAT, ERROR_BAD_EXE_FORMAT},
};

class LaunchFailure : public ProcessTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LaunchFailure, WinExecReturnsTheOldErrorCode) {
    const std::string line = expand(GetParam().line, tmp());
    EXPECT_EQ(WinExec(line.c_str(), SW_SHOW), GetParam().winExecResult) << line;
}

TEST_P(LaunchFailure, CreateProcessFailsWithLastError) {
    // CreateProcessA takes a writable command line, so this copy is not const and is passed
    // through data().
    std::string line = expand(GetParam().line, tmp());
    STARTUPINFOA startup{};
    PROCESS_INFORMATION info{};
    // Clearing the last error keeps a code left by an earlier call from passing for the result of
    // this one.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                &startup, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(GetParam().createProcessError)) << line;
    // The structure started out zeroed; a null handle shows that a failed launch leaves the caller
    // nothing to close.
    EXPECT_EQ(info.hProcess, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Process, LaunchFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProcessTest, NullArgumentsFailCleanly) {
    EXPECT_EQ(WinExec(nullptr, SW_SHOW), 0u);
    PROCESS_INFORMATION info{};
    // Neither an application name nor a command line is given, so there is nothing to run.
    EXPECT_FALSE(CreateProcessA(nullptr, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                nullptr, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    std::string line = orv::test::childProgram().string();
    // The command line is valid here, and a null startup structure is accepted elsewhere in these
    // tests, so the refusal is due to the null process information.
    EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ProcessTest, ShortestExistingPrefixIsTheProgram) {
    // "{tmp}/My" exists, so "{tmp}/My Apps/orv_test_child" is never reached.
    fs::create_directories(tmp() / "My Apps");
    fs::create_symlink(orv::test::childProgram(), tmp() / "My Apps" / "orv_test_child");
    const fs::path record = tmp() / "record";
    writeExecutable(tmp() / "My", recorderScript(record), fs::perms::owner_all);
    const std::string line = expand("{tmp}/My Apps/orv_test_child argv {out} 0", tmp());
    EXPECT_GT(WinExec(line.c_str(), SW_SHOW), 31u);
    ASSERT_TRUE(childDid([&] { return fs::exists(record); }));
    EXPECT_EQ(readWords(record), (Words{"Apps/orv_test_child", "argv", out().string(), "0"}));
}

TEST_F(ProcessTest, BareNameIsSearchedOnPath) {
    const fs::path pathDir = tmp() / "on-path";
    fs::create_directories(pathDir);
    fs::create_symlink(orv::test::childProgram(), pathDir / "orv_path_child");
    orv::test::ScopedEnv path("PATH", ("/nonexistent-dir::" + pathDir.string()).c_str());
    const std::string line = "orv_path_child argv " + out().string() + " 0";
    EXPECT_GT(WinExec(line.c_str(), SW_SHOW), 31u);
    ASSERT_TRUE(childDid([&] { return fs::exists(out()); }));
    EXPECT_EQ(readWords(out()), (Words{"orv_path_child", "argv", out().string(), "0"}));
}

TEST_F(ProcessTest, ProgramDirectoryIsSearchedBeforePath) {
    const fs::path pathDir = tmp() / "on-path";
    fs::create_directories(pathDir);
    const fs::path record = tmp() / "impostor-ran";
    writeExecutable(pathDir / "orv_test_child", recorderScript(record), fs::perms::owner_all);
    orv::test::ScopedEnv path("PATH", pathDir.c_str());
    const std::string line = "orv_test_child argv " + out().string() + " 0";
    EXPECT_GT(WinExec(line.c_str(), SW_SHOW), 31u);
    ASSERT_TRUE(childDid([&] { return fs::exists(out()); }));
    EXPECT_FALSE(fs::exists(record));
}

TEST_F(ProcessTest, WinExecChildIsReaped) {
    const std::string line = "orv_test_child pid " + out().string();
    EXPECT_GT(WinExec(line.c_str(), SW_SHOW), 31u);
    ASSERT_TRUE(childDid([&] { return fs::exists(out()); }));
    const pid_t pid = std::stoi(orv::test::readFile(out()));
    EXPECT_TRUE(childDid([&] { return processIsGone(pid); })) << "pid " << pid;
}

TEST_F(ProcessTest, CreateProcessWaitsForTheEndAndItsExitCode) {
    const fs::path go = tmp() / "go";
    // The child lives until the file go exists and then ends with 7, so the checks on a running
    // process do not race against its end.
    PROCESS_INFORMATION info = orv::test::startChild({"wait-for", go.string(), "7"});
    ASSERT_NE(info.hProcess, nullptr);
    ASSERT_NE(info.hThread, nullptr);
    EXPECT_GT(info.dwProcessId, 0u);
    EXPECT_EQ(GetProcessId(info.hProcess), info.dwProcessId);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // A timeout of 0 asks for the state without waiting.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_TIMEOUT);

    std::ofstream(go) << "go";
    EXPECT_EQ(WaitForSingleObject(info.hProcess, kWaitBoundMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_OBJECT_0); // stays signalled
    EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 7u);
    // The child must be reaped by the time the wait has returned, not at CloseHandle: both handles
    // are still open here.
    EXPECT_TRUE(processIsGone(static_cast<pid_t>(info.dwProcessId))) << "left a zombie";

    EXPECT_TRUE(CloseHandle(info.hProcess));
    // The two handles are independent: closing the process handle leaves the thread handle valid
    // and signalled.
    EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(info.hThread));
    SetLastError(ERROR_SUCCESS);
    // The variable still holds the old handle value, which has to be refused once it is closed.
    EXPECT_FALSE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ProcessTest, ExitCodesComeThrough) {
    // A POSIX exit status passes on 8 bits, so 0 and 255 are the ends of the range.
    for (const DWORD expected : {0u, 1u, 42u, 255u}) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(orv::test::runChild({"argv", out().string(), std::to_string(expected)}),
                  expected);
    }
}

TEST_F(ProcessTest, KilledChildEndsWithTheSignalInItsExitCode) {
    // Nothing creates the file the child waits for, so it can end in time just through the signal.
    PROCESS_INFORMATION info = orv::test::startChild({"wait-for", (tmp() / "never").string(), "0"});
    ASSERT_NE(info.hProcess, nullptr);
    ASSERT_EQ(::kill(static_cast<pid_t>(info.dwProcessId), SIGKILL), 0);
    EXPECT_EQ(WaitForMultipleObjects(1, &info.hProcess, TRUE, kWaitBoundMs), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    // A death by signal is reported as 128 plus the signal number, here 128 + 9 = 137.
    EXPECT_EQ(code, 128u + SIGKILL);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

TEST_F(ProcessTest, ApplicationNameRunsWithTheCommandLineAsArgv) {
    const std::string app = orv::test::childProgram().string();
    // With an application name given, the first word is mere argv[0]: "anything" names no program,
    // yet the launch works and the child sees that word.
    std::string line = "anything argv \"" + out().string() + "\" 3 x";
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessA(app.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, nullptr, &info));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, kWaitBoundMs), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 3u);
    EXPECT_EQ(readWords(out()), (Words{"anything", "argv", out().string(), "3", "x"}));
    // Both handles are closed before info is filled again by the second launch.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);

    // Alone, the application name is the whole command line: no mode, usage error.
    ASSERT_TRUE(CreateProcessA(app.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               nullptr, &info));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, kWaitBoundMs), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 64u);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

TEST_F(ProcessTest, ApplicationNameIsRelativeToTheCurrentDirectoryNotSearched) {
    const fs::path saved = fs::current_path();
    // As the first word of a command line this bare name is found in the program's directory; as
    // an application name it counts from the current directory alone.
    for (const bool inProgramDirectory : {false, true}) {
        SCOPED_TRACE(inProgramDirectory ? "in the program's directory" : "elsewhere");
        fs::current_path(inProgramDirectory ? fs::path(ORV_BIN_DIR) : tmp());
        PROCESS_INFORMATION info{};
        SetLastError(ERROR_SUCCESS);
        const BOOL started = CreateProcessA("orv_test_child", nullptr, nullptr, nullptr, FALSE, 0,
                                            nullptr, nullptr, nullptr, &info);
        // The current directory belongs to the whole process, so it is put back before the checks,
        // and a failing one cannot leave later tests elsewhere.
        fs::current_path(saved);
        EXPECT_EQ(started, inProgramDirectory ? TRUE : FALSE);
        if (started) {
            EXPECT_EQ(WaitForSingleObject(info.hProcess, kWaitBoundMs), WAIT_OBJECT_0);
            CloseHandle(info.hThread);
            CloseHandle(info.hProcess);
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        }
    }
}

TEST_F(ProcessTest, EnvironmentBlockReplacesOurs) {
    struct Case {
        const char* name;
        std::optional<std::string> value;
        std::string seen;
    } cases[] = {{"Set", "probe value", "probe value"}, {"Removed", std::nullopt, "<unset>"}};
    // Our own value differs from both expected ones, so a block merged with our environment
    // instead of replacing it would show as "ours".
    orv::test::ScopedEnv ours("ORV_PROBE", "ours");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string block = orv::test::environmentBlock({{"ORV_PROBE", c.value}});
        // Without this, a child that wrote nothing could pass on the output of the previous row.
        fs::remove(out());
        EXPECT_EQ(orv::test::runChild({"getenv", out().string(), "ORV_PROBE"}, &block), 0u);
        EXPECT_EQ(orv::test::readFile(out()), c.seen);
    }
}

TEST_F(ProcessTest, CurrentDirectoryIsTheChildsWorkingDirectory) {
    // The system reports a working directory with symbolic links resolved, so the expected path is
    // resolved as well.
    const fs::path dir = fs::canonical(tmp() / "dir with space");
    std::string line =
        orv::test::commandLine({orv::test::childProgram().string(), "cwd", out().string()});
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               dir.c_str(), nullptr, &info));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, kWaitBoundMs), WAIT_OBJECT_0);
    EXPECT_EQ(orv::test::readFile(out()), dir.string());
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);

    const std::string missing = (tmp() / "missing").string();
    // The program is the same one that just ran, so the failure comes from the directory and has
    // an error code of its own.
    EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                missing.c_str(), nullptr, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST_F(ProcessTest, ChildInheritsNoDescriptorBeyondTheStandardOnes) {
    // A descriptor without close-on-exec survives exec unless the launch itself keeps it from the
    // child.
    const int leaked = ::open(tmp().c_str(), O_RDONLY); // deliberately without O_CLOEXEC
    ASSERT_GE(leaked, 0);
    EXPECT_EQ(orv::test::runChild({"fds", out().string()}), 0u);
    ::close(leaked);
    std::string content = orv::test::readFile(out());
    // The child lists its open descriptors as numbers. 0, 1 and 2 are the standard ones, so "0 1
    // 2" leaves this empty, while a 5 in the list would fail the test.
    std::vector<int> extra;
    std::istringstream lines(content);
    for (int fd; lines >> fd;)
        if (fd > 2)
            extra.push_back(fd);
    EXPECT_TRUE(extra.empty()) << content;
}

} // namespace
