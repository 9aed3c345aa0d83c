// Starting another program: the one way the suite starts a child process,
// for CreateProcess and WinExec (process.h) and for a service the service
// control starts (services.h).
//
// The child gets the descriptors it is handed as its 0, 1, 2, ... and no
// other of ours (a lock or socket inherited by mistake would outlive us in
// it), an empty signal mask and default signal dispositions, and optionally
// a working directory, a session of its own, or, detached, a double fork:
// started through an intermediate that ends at once, it is nobody's child
// and outlives whoever started it. What failed in the child before the
// program ran (a directory change, a lock, the exec itself) comes back to
// the parent as its errno through a close-on-exec pipe.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace orv {

struct ChildStart {
    std::string path{};                 // the file executed, as given (no search)
    std::vector<std::string> argv{};    // argv[0] included
    char* const* environment = nullptr; // a NULL-terminated envp; null: ours
    const char* directory = nullptr;    // null: ours
    // Become the child's descriptors 0, 1, 2, ... in this order (one may be
    // given twice); none given: it keeps our standard input, output and error.
    std::vector<int> descriptors{};
    bool newSession = false;
    bool detached = false; // a double fork in a session of its own
    // The child's descriptor on which the program gets a whole-file write
    // lock of its own before it runs (a record lock is the process's, and
    // survives exec); -1: none. Held by another process, the start fails
    // with EAGAIN or EACCES.
    int lockDescriptor = -1;
};

struct ChildStarted {
    bool forked = false; // a child came to be (it may still have failed below)
    int error = 0;       // errno of the step that failed; 0: the program runs
    // The program's process while it runs, the caller's to reap; -1 when it
    // failed, and always for a detached start (nobody's child).
    pid_t pid = -1;
};

ChildStarted startChild(const ChildStart& start);

} // namespace orv
