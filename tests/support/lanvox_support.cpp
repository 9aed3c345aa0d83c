#include "tests/support/lanvox_support.h"

#include "platform/foundation/machine_root.h"
#include "platform/win32/services.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orv::test {

namespace {

// Bounds the whole wait of one ask(), not each poll.
constexpr int kAnswerBoundMs = 60000;

// The result is that of the start or stop call itself; the service's state is not awaited.
bool control(bool start) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager)
        return false;
    SC_HANDLE service = OpenServiceA(manager, "Lanvox", SERVICE_ALL_ACCESS);
    bool ok = false;
    if (service) {
        SERVICE_STATUS status{};
        ok = start ? StartServiceA(service, 0, nullptr) != FALSE
                   : ControlService(service, SERVICE_CONTROL_STOP, &status) != FALSE;
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return ok;
}

} // namespace

bool startLanvox() {
    return control(true);
}

bool startLanvoxWithPackageAccount(const PackageAccount* account) {
    // The account database as lanvoxd will see it, beside the machine root.
    const auto passwd = machineRoot().parent_path() / "passwd-for-lanvoxd";
    {
        std::ifstream in("/etc/passwd");
        std::ofstream out(passwd);
        for (std::string line; std::getline(in, line);)
            if (!line.starts_with("orvwake:"))
                out << line << "\n";
        if (account)
            out << "orvwake:x:" << account->uid << ":" << account->gid
                << ":OrvWake packet driver:/nonexistent:/usr/sbin/nologin\n";
        if (!out)
            return false;
    }
    const pid_t starter = ::fork();
    if (starter < 0)
        return false;
    if (starter == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
            ::_exit(2);
        ::_exit(control(true) ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(starter, &status, 0) == starter && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

bool stopLanvox() {
    return control(false);
}

pid_t lanvoxPid() {
    const auto lock = machineRoot() / "services" / "Lanvox.lock";
    const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct flock probe {};
    // A write lock conflicts with read and write locks alike, and length 0 covers the whole file.
    // F_GETLK takes no lock: it overwrites the probe with a conflicting lock and its holder's pid,
    // or sets F_UNLCK.
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held ? probe.l_pid : 0;
}

Probe::Probe() {
    start(false, 0, 0);
}

Probe::Probe(uid_t uid, gid_t gid) {
    start(true, uid, gid);
}

void Probe::start(bool switchUser, uid_t uid, gid_t gid) {
    // Close-on-exec keeps the original pipe ends out of the probe; the dup2 copies lack that flag
    // and survive. A write end of toChild left open there would hide the end of input.
    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
        return;
    const std::string program = std::string(ORV_BIN_DIR) + "/lanvox_probe";
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        // Groups go first and the user last, because without root's user id the other two calls
        // would be refused.
        if (switchUser && (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
                           ::setresuid(uid, uid, uid) != 0))
            ::_exit(126);
        ::execv(program.c_str(), argv);
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    m_in = toChild[1];
    m_out = fromChild[0];
}

Probe::~Probe() {
    if (m_in >= 0)
        ::close(m_in); // end of input: the probe ends
    if (m_out >= 0)
        ::close(m_out);
    if (m_pid > 0) {
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                return;
            ::usleep(50000);
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

std::string Probe::ask(const std::string& command) {
    const std::string line = command + "\n";
    if (m_in < 0 || ::write(m_in, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return "no answer";
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerBoundMs);
    for (;;) {
        // Looked at before polling, since an earlier read may have brought more than one line:
        // "a\nb\n" answers "a" and keeps "b\n" for the next call.
        if (const auto end = m_buffered.find('\n'); end != std::string::npos) {
            std::string answer = m_buffered.substr(0, end);
            m_buffered.erase(0, end + 1);
            return answer;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return "no answer";
        pollfd ready{m_out, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, and the deadline check above decides.
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::read(m_out, chunk, sizeof chunk);
        if (n <= 0)
            return "no answer";
        m_buffered.append(chunk, static_cast<std::size_t>(n));
    }
}

std::map<std::string, std::string> processStatus(pid_t pid) {
    std::map<std::string, std::string> status;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(':');
        const auto value = line.find_first_not_of(" \t", colon + 1);
        if (colon != std::string::npos)
            status[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
    }
    return status;
}

} // namespace orv::test
