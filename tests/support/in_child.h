// Runs a test step in a child process and returns its exit code (-1 when it
// did not exit; 99 when the step threw): registry connections must not cross
// a fork, so a step that opens a hive afresh, or runs as another user, runs
// in a child of its own.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orv::test {

template <typename Body> int inChild(Body&& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace orv::test
