// Starting a child program: it gets the descriptors it is handed at 0, 1,
// 2, ... and no other, an empty signal mask and default dispositions; a
// detached one is in a session of its own (which it does not lead) and
// nobody's child; what fails
// before the program runs comes back as its errno.
#include "platform/win32/child_start.h"

#include "tests/unit/child_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using orv::test::childDid;
using orv::test::childProgram;
using orv::test::readFile;

// Every test works in a fresh directory: it builds a start with program(), runs it through
// orv::startChild, reaps a direct child with reap(), and reads what the child wrote there.
class ChildStartTest : public testing::Test {
protected:
    void SetUp() override {
        // The pid keeps test processes running side by side apart. Tests within one process reuse
        // the same path, so the removal in TearDown matters: a leftover report would satisfy the
        // wait in processReport() at once.
        m_dir = fs::temp_directory_path() / ("orv-child-start-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path tmp() const { return m_dir; }

    // The path doubles as argv[0], so the first of args lands in argv[1], where the child looks
    // for its mode.
    static orv::ChildStart program(std::vector<std::string> args) {
        orv::ChildStart start;
        start.path = childProgram().string();
        start.argv = {start.path};
        start.argv.insert(start.argv.end(), args.begin(), args.end());
        return start;
    }
    // Waits for a child the start left to us; its exit code.
    static int reap(pid_t pid) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0)
            if (errno != EINTR)
                return -1;
        // Exit codes are 0 to 255, so -1 can't be mistaken for one; it stands for death by a
        // signal as well as a failed wait.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The name=value lines of the child's "process" mode, once written.
    std::map<std::string, std::string> processReport(const fs::path& out) const {
        // The child renames its finished report into place, so existence means it is complete. On
        // a timeout the test goes on with an empty map, and later lookups yield empty strings.
        EXPECT_TRUE(childDid([&] { return fs::exists(out); }));
        std::map<std::string, std::string> fields;
        std::istringstream lines(readFile(out));
        for (std::string line; std::getline(lines, line);)
            if (const auto eq = line.find('='); eq != std::string::npos)
                fields[line.substr(0, eq)] = line.substr(eq + 1);
        return fields;
    }

private:
    fs::path m_dir;
};

TEST_F(ChildStartTest, HandedDescriptorsTakeTheirPlacesAndNoOtherReachesTheChild) {
    // Handed crosswise (the later-opened file first), so that putting one in
    // place would overwrite the other were they not lifted first.
    const int first = ::open((tmp() / "first").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const int second = ::open((tmp() / "second").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const int stray = ::open("/dev/null", O_RDONLY); // not close-on-exec
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    ASSERT_GE(stray, 0);
    orv::ChildStart start = program({"mark", "4"});
    // The index is the number in the child: 0 and 3 become second, 1 and 2 become first.
    start.descriptors = {second, first, first, second};
    const orv::ChildStarted started = orv::startChild(start);
    ASSERT_TRUE(started.forked);
    ASSERT_EQ(started.error, 0);
    EXPECT_EQ(reap(started.pid), 0);
    // The child writes each descriptor's number to it in ascending order. Duplicates share one
    // file offset, so "2" lands after "1" instead of overwriting it.
    EXPECT_EQ(readFile(tmp() / "first"), "12");
    EXPECT_EQ(readFile(tmp() / "second"), "03");

    const fs::path out = tmp() / "process";
    orv::ChildStart report = program({"process", out.string()});
    const orv::ChildStarted reported = orv::startChild(report);
    ASSERT_EQ(reported.error, 0);
    EXPECT_EQ(reap(reported.pid), 0);
    // The child puts a comma after every number, hence the trailing one. It probes before opening
    // any file, so its own files don't show up.
    EXPECT_EQ(processReport(out)["fds"], "0,1,2,") << "our descriptor " << stray << " leaked";
    for (int fd : {first, second, stray})
        ::close(fd);
}

TEST_F(ChildStartTest, TheChildStartsWithNoSignalBlockedOrIgnored) {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigset_t before;
    // A blocked mask and an ignored disposition both survive fork and exec, so the child would
    // inherit them unless the start resets them.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, &before), 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &previous), 0);

    const fs::path out = tmp() / "process";
    // Nothing is asserted until both signal settings are restored, since a failed ASSERT returns
    // early and would leave them changed for later tests.
    const orv::ChildStarted started = orv::startChild(program({"process", out.string()}));
    ::sigaction(SIGUSR2, &previous, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_EQ(started.error, 0);
    EXPECT_EQ(reap(started.pid), 0);
    auto fields = processReport(out);
    // The mask is in hexadecimal with one bit per signal: where SIGUSR1 is 10, leaving it blocked
    // would show as 0000000000000200.
    EXPECT_EQ(fields["SigBlk"], "0000000000000000");
    EXPECT_EQ(fields["SigIgn"], "0000000000000000");
    EXPECT_EQ(fields["ppid"], std::to_string(::getpid()));
    EXPECT_EQ(fields["sid"], std::to_string(::getsid(0))) << "no session of its own asked for";
}

TEST_F(ChildStartTest, ADetachedChildIsNobodysInASessionOfItsOwn) {
    const fs::path out = tmp() / "process";
    orv::ChildStart start = program({"process", out.string()});
    start.detached = true;
    const orv::ChildStarted started = orv::startChild(start);
    ASSERT_TRUE(started.forked);
    ASSERT_EQ(started.error, 0);
    EXPECT_EQ(started.pid, -1) << "a detached child is not ours to reap";
    // With no pid to wait for, the appearance of the report is the only sign that the child ran.
    auto fields = processReport(out);
    EXPECT_NE(fields["ppid"], std::to_string(::getpid()));
    // The session of its intermediate, which led it and ended: the program
    // leads none, so no terminal it opens becomes its own.
    EXPECT_NE(fields["sid"], std::to_string(::getsid(0)));
    // A session's id is the pid of its leader, so equal values would mean the program leads it.
    EXPECT_NE(fields["sid"], fields["pid"]);
}

TEST_F(ChildStartTest, WhatFailsBeforeTheProgramRunsComesBackAsItsErrno) {
    const int lockFile = ::open((tmp() / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lockFile, 0);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    // A record lock belongs to the process and is not inherited through fork, so the child
    // conflicts even on the same open file. Closing any descriptor of this file here would drop
    // the lock, so lockFile stays open until the cases have run.
    ASSERT_EQ(::fcntl(lockFile, F_SETLK, &whole), 0); // held here: the child cannot have it

    struct Case {
        const char* name;
        orv::ChildStart start;
        std::vector<int> errors; // any of these
    };
    orv::ChildStart missing = program({"pid", (tmp() / "never").string()});
    missing.path = (tmp() / "no-such-program").string();
    orv::ChildStart noDirectory = program({"pid", (tmp() / "never").string()});
    // The start holds only a pointer to these characters, as do its copies in cases, so the string
    // must outlive the loop.
    const std::string gone = (tmp() / "no-such-directory").string();
    noDirectory.directory = gone.c_str();
    orv::ChildStart locked = program({"pid", (tmp() / "never").string()});
    locked.descriptors = {0, 1, 2, lockFile};
    // Refers to the child's numbering: position 3 in the list above, which is lockFile.
    locked.lockDescriptor = 3;
    orv::ChildStart lockedDetached = locked;
    lockedDetached.detached = true;
    orv::ChildStart badDescriptor = program({"pid", (tmp() / "never").string()});
    // Relies on this process having no descriptor 1000 open.
    badDescriptor.descriptors = {0, 1, 2, 1000};
    orv::ChildStart notAProgram = program({});
    notAProgram.path = tmp().string();
    Case cases[] = {
        {"missing program", missing, {ENOENT}},
        {"missing directory", noDirectory, {ENOENT}},
        {"lock held elsewhere", locked, {EAGAIN, EACCES}},
        {"lock held elsewhere, detached", lockedDetached, {EAGAIN, EACCES}},
        {"descriptor not open", badDescriptor, {EBADF}},
        {"a directory", notAProgram, {EACCES}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const orv::ChildStarted started = orv::startChild(c.start);
        // The failure is met in the child, after the fork, so forked holds even though the program
        // never ran.
        EXPECT_TRUE(started.forked);
        EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), started.error), c.errors.end())
            << "errno " << started.error;
        EXPECT_EQ(started.pid, -1);
    }
    EXPECT_FALSE(fs::exists(tmp() / "never")) << "a failed start ran the program";
    // With WNOHANG, -1 means there are no children at all; 0 would mean one still running, and a
    // pid one that had ended unreaped. This needs every earlier child of the process to be reaped
    // too.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a failed child was left unreaped";
    ::close(lockFile);
}

} // namespace
