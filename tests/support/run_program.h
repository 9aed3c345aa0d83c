// Runs one of the suite's programs as a child process and collects what it
// said. The child is started with posix_spawn, so no registry connection of
// the test crosses into it.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace orv::test {

struct ProgramRun {
    int exitCode = -1; // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// `program` is a file name in the build's bin folder.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args);

// Ends a child: SIGTERM, up to two seconds to go, then SIGKILL; always reaped.
void stopChild(pid_t pid);

} // namespace orv::test
