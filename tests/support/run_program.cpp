/*
 * Starts a program from the bin folder, waits for it, and returns its exit code with both output
 * streams; stopChild() ends children that were started elsewhere. The streams go to temporary
 * files that are read after the exit, so a child with much output cannot block on a full pipe.
 */
#include "tests/support/run_program.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orv::test {

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// mkstemp creates the file and writes its name into pattern. It must exist already, because the
// child opens it without O_CREAT.
std::string tempFile() {
    char pattern[] = "/tmp/orvrun-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0)
        ::close(fd);
    return pattern;
}

} // namespace

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args) {
    const std::string path = std::string(ORV_BIN_DIR) + "/" + program;
    const std::string outPath = tempFile();
    const std::string errPath = tempFile();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_TRUNC, 0);
    ProgramRun run;
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
        }
        // A child killed by a signal gives -1, the same as one that could not be spawned.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = slurp(outPath);
    run.err = slurp(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    return run;
}

// The guard matters: kill() takes 0 as the caller's process group and -1 as every process it may
// signal, and -1 is what HostapdPeer holds without a child.
void stopChild(pid_t pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

} // namespace orv::test
