#include "platform/win32/child_start.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orv {

namespace {

// Descriptors a child may be handed: more is a caller's mistake.
constexpr std::size_t kMaxDescriptors = 16;

// Everything the child needs, made before fork: after it, the child of a
// threaded process may only make calls that are safe in a signal handler.
struct Prepared {
    const ChildStart& start;
    std::vector<char*> argv;
    char* const* envp;
    int slots;        // descriptors the program gets: 0 .. slots-1
    int closeFrom;    // the first one closed (the report pipe sits below it)
    int highestOpen;  // where closing descriptors one by one may stop
};

[[noreturn]] void report(int fd, int error) {
    while (::write(fd, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

void closeAllFrom(int first, int highest) {
    if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0)
        return;
    for (int fd = first; fd <= highest; ++fd)
        ::close(fd);
}

[[noreturn]] void becomeProgram(const Prepared& prepared, int reportFd) {
    const ChildStart& start = prepared.start;
    if ((start.newSession || start.detached) && ::setsid() < 0)
        report(reportFd, errno);
    if (start.detached) {
        const pid_t program = ::fork();
        if (program < 0)
            report(reportFd, errno);
        if (program != 0)
            ::_exit(0);
    }

    // Each descriptor lifted above every slot first, so that putting one in
    // place never overwrites another still to be placed, nor the report pipe.
    const int slots = prepared.slots;
    int lifted[kMaxDescriptors];
    const std::size_t given = start.descriptors.size();
    for (std::size_t i = 0; i < given; ++i) {
        lifted[i] = ::fcntl(start.descriptors[i], F_DUPFD_CLOEXEC, slots + 1);
        if (lifted[i] < 0)
            report(reportFd, errno);
    }
    if (reportFd != slots) {
        if (::dup3(reportFd, slots, O_CLOEXEC) < 0)
            report(reportFd, errno);
        reportFd = slots;
    }
    for (std::size_t i = 0; i < given; ++i)
        if (::dup2(lifted[i], static_cast<int>(i)) < 0)
            report(reportFd, errno);
    closeAllFrom(prepared.closeFrom, prepared.highestOpen);

    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &byDefault, nullptr); // SIGKILL, SIGSTOP and the C library's own refuse
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    if (start.directory && ::chdir(start.directory) != 0)
        report(reportFd, errno);
    if (start.lockDescriptor >= 0) {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (::fcntl(start.lockDescriptor, F_SETLK, &whole) != 0)
            report(reportFd, errno);
    }
    ::execve(start.path.c_str(), prepared.argv.data(), prepared.envp);
    report(reportFd, errno);
}

int highestDescriptor() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > 1 << 20)
        return 1 << 20;
    return static_cast<int>(limit.rlim_cur) - 1;
}

} // namespace

ChildStarted startChild(const ChildStart& start) {
    if (start.descriptors.size() > kMaxDescriptors || start.argv.empty())
        return {false, EINVAL, -1};
    Prepared prepared{start, {}, start.environment ? start.environment : environ, 0, 0, 0};
    for (const std::string& argument : start.argv)
        prepared.argv.push_back(const_cast<char*>(argument.c_str()));
    prepared.argv.push_back(nullptr);
    prepared.slots = start.descriptors.empty() ? 3 : static_cast<int>(start.descriptors.size());
    prepared.closeFrom = prepared.slots + 1;
    prepared.highestOpen = highestDescriptor();

    int reportPipe[2] = {-1, -1};
    if (::pipe2(reportPipe, O_CLOEXEC) != 0)
        return {false, errno, -1};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(reportPipe[0]);
        becomeProgram(prepared, reportPipe[1]);
    }
    const int forkError = errno;
    ::close(reportPipe[1]);
    if (child < 0) {
        ::close(reportPipe[0]);
        return {false, forkError, -1};
    }

    // Nothing comes when the program runs: exec closed the pipe's other end.
    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(reportPipe[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(reportPipe[0]);
    if (got != static_cast<ssize_t>(sizeof error))
        error = 0;

    // A detached start's first child ends at once; a failed one is reaped here.
    if (start.detached || error != 0) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return {true, error, -1};
    }
    return {true, 0, child};
}

} // namespace orv
