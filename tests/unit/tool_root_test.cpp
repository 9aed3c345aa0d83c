// The suite's programs with a machine root they cannot use: each says so,
// with the reason the hive gave, and exits 1, rather than take the root for
// an empty registry.
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uid_t kNobody = 65534;
constexpr int kBoundSeconds = 60;

struct Program {
    const char* name;
    std::vector<std::string> args;
};

const Program kPrograms[] = {
    {"orvreg", {"query", "HKLM\\Software"}},
    {"orvdev", {"list"}},
    {"QZwAdvCfg", {}},
    {"QZ-Wake", {}},
};

enum class Root { UnreadableDirectory, FileInPlace, UnderProc };

struct RootCase {
    const char* name;
    Root root;
    const char* reason; // what the hive's error says of it
};

const RootCase kRoots[] = {
    {"UnreadableDirectory", Root::UnreadableDirectory, "Permission denied"},
    {"FileInPlaceOfTheDirectory", Root::FileInPlace, "not a directory"},
    {"PathUnderProc", Root::UnderProc, "No such file or directory"},
};

struct Outcome {
    int exitCode = -1;
    std::string said; // stdout and stderr
};

// Runs a program of the build with ORV_ROOT set, as nobody when asked (root
// may read any directory), and waits for it within a
// generous bound: a program that does not end fails the case.
Outcome runWithRoot(const Program& program, const std::filesystem::path& machineRoot,
                    const std::filesystem::path& userState, bool asNobody) {
    // Only the machine root is in question: nothing here touches the user's state.
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        return {};
    const std::string path = std::string(ORV_BIN_DIR) + "/" + program.name;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(output[1], STDERR_FILENO);
        if (asNobody &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(97);
        ::setenv("ORV_ROOT", machineRoot.c_str(), 1);
        ::setenv("ORV_USER_STATE", userState.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const std::string& arg : program.args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(path.c_str(), argv.data());
        ::_exit(98);
    }
    ::close(output[1]);
    Outcome run;
    if (child < 0) {
        ::close(output[0]);
        return run;
    }
    // The pipe ends when the program (and anything it started) is gone.
    ::alarm(kBoundSeconds);
    std::array<char, 4096> buffer;
    for (ssize_t n; (n = ::read(output[0], buffer.data(), buffer.size())) != 0;) {
        if (n < 0) {
            if (errno != EINTR)
                break;
            ::kill(child, SIGKILL); // the bound has passed
            continue;
        }
        run.said.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::alarm(0);
    ::close(output[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class ToolRoot : public testing::TestWithParam<std::tuple<Program, RootCase>> {
protected:
    static void SetUpTestSuite() {
        // The bound interrupts the read; it must not end the test program.
        struct sigaction action {};
        action.sa_handler = [](int) {};
        ::sigaction(SIGALRM, &action, nullptr);
    }

    orv::test::TempRoot root;
};

TEST_P(ToolRoot, SaysWhyAndExitsOne) {
    const auto& [program, rootCase] = GetParam();
    const std::filesystem::path base = root.path();
    std::filesystem::path machineRoot;
    bool asNobody = false;
    switch (rootCase.root) {
    case Root::UnreadableDirectory: {
        const std::filesystem::path locked = base / "locked";
        std::filesystem::create_directory(locked);
        if (::geteuid() == 0) {
            // Root reads any directory: the program runs as nobody, who can
            // reach the test's directory but not the one below it.
            ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
            ASSERT_EQ(::chmod(locked.c_str(), 0700), 0);
            asNobody = true;
        } else {
            ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
        }
        machineRoot = locked / "root";
        break;
    }
    case Root::FileInPlace:
        machineRoot = base / "file";
        std::ofstream(machineRoot) << "not a directory\n";
        break;
    case Root::UnderProc:
        machineRoot = "/proc/orvwake-none";
        break;
    }
    const Outcome run = runWithRoot(program, machineRoot, base / "user", asNobody);
    if (rootCase.root == Root::UnreadableDirectory && ::geteuid() != 0)
        ::chmod((base / "locked").c_str(), 0700); // so that the root can be removed

    EXPECT_EQ(run.exitCode, 1) << run.said;
    EXPECT_NE(run.said.find(std::string(program.name) + ": "), std::string::npos) << run.said;
    EXPECT_NE(run.said.find("refusing the machine root " + machineRoot.string() + ": "),
              std::string::npos)
        << run.said;
    EXPECT_NE(run.said.find(rootCase.reason), std::string::npos) << run.said;
}

INSTANTIATE_TEST_SUITE_P(Programs, ToolRoot,
                         testing::Combine(testing::ValuesIn(kPrograms), testing::ValuesIn(kRoots)),
                         [](const auto& info) {
                             std::string name = std::string(std::get<0>(info.param).name) + "_" +
                                                std::get<1>(info.param).name;
                             std::erase(name, '-');
                             return name;
                         });

} // namespace
