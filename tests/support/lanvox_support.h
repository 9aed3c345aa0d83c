// For packet-driver tests: the Lanvox service started and stopped through the
// service control, and the device probe (tests/helpers/lanvox_probe.cpp) run
// as a child process, optionally as another user, driven line by line.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>

namespace orv::test {

// Registers nothing: the service must be registered (devinstall::registerService).
bool startLanvox();
bool stopLanvox();

// Starts it as startLanvox does, but in a mount namespace of its own (as
// root) whose account database is this machine's with its own entry for the
// package's account orvwake: none when `account` is null, else that uid and
// primary group. The service keeps the namespace; nothing else sees it.
struct PackageAccount {
    uid_t uid;
    gid_t gid;
};
bool startLanvoxWithPackageAccount(const PackageAccount* account);

// The process that runs the Lanvox service of this machine root, or 0 when
// none does (it holds the service's lock while it runs).
pid_t lanvoxPid();

// The fields of /proc/<pid>/status by name (Uid, CapEff, ...): what a
// process of the service kept of its privileges.
std::map<std::string, std::string> processStatus(pid_t pid);

class Probe {
public:
    // As this process's user, or (as root) as uid/gid with no other groups.
    Probe();
    Probe(uid_t uid, gid_t gid);
    ~Probe();
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // Sends one command and returns its answer line; "no answer" when the
    // probe said nothing within a generous bound or has ended.
    std::string ask(const std::string& command);

private:
    void start(bool switchUser, uid_t uid, gid_t gid);
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffered;
};

} // namespace orv::test
