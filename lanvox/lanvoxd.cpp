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
#include "platform/foundation/suite_keys.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <fcntl.h>
#include <pwd.h>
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

// The package's service account, when this machine has it and it is not root's.
std::optional<orv::lanvox::Account> packageAccount() {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwnam_r(orv::suite::kServiceAccount, &entry, buffer.data(), buffer.size(), &found) !=
            0 ||
        !found || found->pw_uid == 0)
        return std::nullopt;
    return orv::lanvox::Account{found->pw_uid, found->pw_gid};
}

// A machine root that belongs to root (an installed one) names no account to
// serve as: the service's account is the owner of its socket folder lanvox/
// (made for it by the package), else, started as root, the package's account
// (kServiceAccount), for which lanvox/ is then made; it never serves as root.
// Those who may use it are the group that the member store registry/members
// is shared with (set-group-ID), else the account's group. Nothing is
// followed. Sets `makeFolder` when lanvox/ is to be made (or taken) for the
// account; an error when there is no account to serve as.
std::string serviceAccountOfRootsRoot(int root, const std::string& rootPath,
                                      orv::lanvox::Account& owner, bool& makeFolder) {
    makeFolder = false;
    struct stat info {};
    if (::fstatat(root, "lanvox", &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid != 0) {
        owner = {info.st_uid, info.st_gid};
    } else if (::geteuid() != 0) {
        owner.uid = ::geteuid();
    } else if (const auto account = packageAccount()) {
        owner = *account;
        makeFolder = true;
    } else {
        return "the machine root " + rootPath + " belongs to root, its folder lanvox/ to no " +
               "other account, and this machine has no account " + orv::suite::kServiceAccount +
               ": it never serves as root. Make " + rootPath +
               "/lanvox a folder of the account it is to serve as (as the package does), or "
               "start it as that account (lanvox.service)";
    }
    const orv::owned::Fd registry = orv::owned::existingSubdirectory(root, "registry");
    if (registry.valid() &&
        ::fstatat(registry.get(), "members", &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(info.st_mode) && (info.st_mode & S_ISGID))
        owner.gid = info.st_gid;
    return {};
}

// Makes lanvox/ for the account, or takes it from root (an earlier run as
// root left it root's), as root and before anything else below the root:
// only in a machine root that no one but root may change, with nothing
// followed (what stands at the name and is not a directory is removed).
std::string makeFolderFor(int root, const std::string& rootPath,
                          const orv::lanvox::Account& account) {
    struct stat info {};
    if (::fstat(root, &info) != 0 || info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)))
        return "the machine root " + rootPath +
               " may be changed by others than root: not making lanvox/ in it";
    orv::owned::Opened folder = orv::owned::subdirectory(root, "lanvox", 0750);
    if (!folder.replaced.empty())
        std::cerr << "lanvoxd: " << rootPath << "/lanvox was " << folder.replaced
                  << ": removed it, never followed, and made a new one" << std::endl;
    if (!folder.fd.valid())
        return rootPath + "/lanvox: " + folder.error;
    if (::fchown(folder.fd.get(), account.uid, account.gid) != 0 ||
        ::fchmod(folder.fd.get(), 0750) != 0)
        return rootPath + "/lanvox: cannot give it to uid " + std::to_string(account.uid) + ": " +
               std::strerror(errno);
    std::cerr << "lanvoxd: serving as the account " << orv::suite::kServiceAccount << " (uid "
              << account.uid << "), its folder " << rootPath << "/lanvox made for it" << std::endl;
    return {};
}

// Says so when the service cannot read the adapters' settings: the member
// store is not shared with its group.
void warnUnlessMemberStoreReadable(int root, const std::string& rootPath) {
    const char* store = "registry/members/HKEY_LOCAL_MACHINE.db";
    if (::faccessat(root, store, F_OK, AT_EACCESS) == 0 &&
        ::faccessat(root, store, R_OK, AT_EACCESS) != 0)
        std::cerr << "lanvoxd: cannot read " << rootPath << "/" << store << " as uid "
                  << ::geteuid() << ", gid " << ::getegid()
                  << ": adapters' settings and associations are not seen (share "
                     "registry/members with the service's group, as the package does)"
                  << std::endl;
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
    // has become its account: the one step in the file system that is a
    // root's is making lanvox/ for the package's account in a root that only
    // root may change.
    const auto root = orv::machineRoot();
    const orv::owned::Opened rootDirectory = orv::owned::directoryAt(root.string());
    orv::lanvox::Account owner;
    if (!rootDirectory.fd.valid() || !orv::lanvox::ownerOf(rootDirectory.fd.get(), owner))
        return fail("cannot read the machine root " + root.string() + ": " + rootDirectory.error);
    bool makeFolder = false;
    if (owner.uid == 0) {
        if (const std::string error = serviceAccountOfRootsRoot(
                rootDirectory.fd.get(), root.string(), owner, makeFolder);
            !error.empty())
            return fail(error);
    }
    if (makeFolder) {
        if (const std::string error = makeFolderFor(rootDirectory.fd.get(), root.string(), owner);
            !error.empty())
            return fail(error);
    }
    if (::geteuid() != 0 && ::geteuid() != owner.uid && !inGroup(owner.gid))
        return fail("runs as uid " + std::to_string(::geteuid()) + ", but the machine root " +
                    root.string() + " belongs to uid " + std::to_string(owner.uid) + ", group " +
                    std::to_string(owner.gid) +
                    ": start it as root, as that account or in that group");
    if (const std::string error = orv::lanvox::keepOnlyRawFrames(owner); !error.empty())
        return fail("cannot give up privileges: " + error);
    if (::geteuid() == 0 || ::getuid() == 0)
        return fail("still uid 0 after giving up privileges"); // never serves as root
    warnUnlessMemberStoreReadable(rootDirectory.fd.get(), root.string());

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
