// lanvoxd: the Lanvox packet driver as a service process. It serves the
// packet driver's device handles of the machine root named by ORV_ROOT (see
// server.h and platform/lanvox/lanvox_wire.h) and holds the only privilege raw
// frames need (see privileges.h). Started by the service control as root
// (which passes ORV_SERVICE_READY_FD), or by systemd as the machine root's
// account with CAP_NET_RAW (lanvox.service); SIGTERM stops it. Started with
// --until-last-close (by the first open of the 9x device, see
// platform/lanvox/lanvox_on_demand.h) it also ends when its last handle closes, as
// the 9x build's dynamically loaded driver is unloaded.
#include "lanvox/privileges.h"
#include "lanvox/server.h"
#include "platform/lanvox/lanvox_on_demand.h"
#include "platform/foundation/machine_root.h"
#include "platform/foundation/owned_files.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <fcntl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int fail(const std::string& message) {
    std::cerr << "lanvoxd: " << message << std::endl;
    return 1;
}

// Tells whoever started the service that it serves now.
void signalReady() {
    const char* text = std::getenv("ORV_SERVICE_READY_FD");
    if (!text)
        return;
    char* end = nullptr;
    const long fd = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || fd < 0 || fd > 1024)
        return;
    (void)!::write(static_cast<int>(fd), "r", 1);
    ::close(static_cast<int>(fd));
}

// Whether this process has the group, effective or supplementary.
bool inGroup(gid_t group) {
    if (::getegid() == group)
        return true;
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    return count > 0 &&
           std::find(groups.begin(), groups.begin() + count, group) != groups.begin() + count;
}

// A machine root that belongs to root (an installed one) names no account to
// serve as: the service's account is the owner of its socket folder
// lanvox/ (made for it by the package), and those who may use it are the
// group that the member store registry/members is shared with (set-group-ID),
// else the root's group. Nothing is followed.
void serviceAccountOfRootsRoot(int root, orv::lanvox::Account& owner) {
    struct stat info {};
    if (::fstatat(root, "lanvox", &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid != 0)
        owner.uid = info.st_uid;
    else if (::geteuid() != 0)
        owner.uid = ::geteuid();
    const orv::owned::Fd registry = orv::owned::existingSubdirectory(root, "registry");
    if (registry.valid() &&
        ::fstatat(registry.get(), "members", &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(info.st_mode) && (info.st_mode & S_ISGID))
        owner.gid = info.st_gid;
}

} // namespace

int main(int argc, char** argv) {
    bool untilLastClose = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) != orv::lanvox::kUntilLastCloseArgument)
            return fail(std::string("unknown argument ") + argv[i] + " (only " +
                        orv::lanvox::kUntilLastCloseArgument + ")");
        untilLastClose = true;
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    const int signalFd = ::signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd < 0)
        return fail("signalfd failed");

    // The machine root as configured; everything below it is reached from
    // this descriptor without following links, and only once the service
    // has become the root's owner: no step in the file system is a root's.
    const auto root = orv::machineRoot();
    const orv::owned::Opened rootDirectory = orv::owned::directoryAt(root.string());
    orv::lanvox::Account owner;
    if (!rootDirectory.fd.valid() || !orv::lanvox::ownerOf(rootDirectory.fd.get(), owner))
        return fail("cannot read the machine root " + root.string() + ": " + rootDirectory.error);
    if (owner.uid == 0)
        serviceAccountOfRootsRoot(rootDirectory.fd.get(), owner);
    if (::geteuid() != 0 && ::geteuid() != owner.uid && !inGroup(owner.gid))
        return fail("runs as uid " + std::to_string(::geteuid()) + ", but the machine root " +
                    root.string() + " belongs to uid " + std::to_string(owner.uid) + ", group " +
                    std::to_string(owner.gid) +
                    ": start it as root, as that account or in that group");
    if (const std::string error = orv::lanvox::keepOnlyRawFrames(owner); !error.empty())
        return fail("cannot give up privileges: " + error);

    orv::lanvox::Server server;
    if (untilLastClose)
        server.unloadWithLastHandle();
    if (const std::string error = server.listen(rootDirectory.fd.get(), owner); !error.empty())
        return fail(error);
    if (!orv::lanvox::hasRawFrameCapability())
        std::cerr << "lanvoxd: running without CAP_NET_RAW: adapters cannot be opened" << std::endl;
    if (untilLastClose)
        std::cerr << "lanvoxd: loaded on demand: ends when its last handle closes" << std::endl;
    signalReady();
    server.run(signalFd);
    ::close(signalFd);
    return 0;
}
