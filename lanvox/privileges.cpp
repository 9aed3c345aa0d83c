/*
 * Reduces the process to at most CAP_NET_RAW by one of two paths, chosen by the effective uid. On
 * the root path the order matters: the bounding set, groups and ids are changed while the
 * privileges for that are still held, then the capabilities are cut down and read back. Both paths
 * return at the first failure, and the steps already taken stay in effect.
 */
#include "lanvox/privileges.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orv::lanvox {

namespace {

// Zeroed on construction, so a fresh object is the empty set and callers add only what is to be
// kept.
struct Capabilities {
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
};

bool getCapabilities(Capabilities& caps) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, caps.data) == 0;
}

bool setCapabilities(const Capabilities& caps) {
    // Pid 0 means the calling thread, and the raw system call changes that thread alone, so this
    // has to run before other threads start.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, caps.data) == 0;
}

int lastCapability() {
    std::ifstream in("/proc/sys/kernel/cap_last_cap");
    // This value from the headers stays when the file cannot be opened.
    int last = CAP_LAST_CAP;
    in >> last;
    return last;
}

std::string failure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

constexpr std::uint32_t bit(int capability) {
    // CAP_NET_RAW is 13, so its bit is 0x2000 in word 0; capability 38 would be bit 6 of word 1.
    return std::uint32_t{1} << (capability % 32);
}

} // namespace

bool ownerOf(int directoryFd, Account& owner) {
    struct stat info {};
    if (::fstat(directoryFd, &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    owner.uid = info.st_uid;
    owner.gid = info.st_gid;
    return true;
}

namespace {

// For a service started as its account: CAP_NET_RAW stays if it was given;
// nothing else can be had, nothing passes on through exec.
std::string keepOnlyGivenRawFrames() {
    Capabilities caps;
    if (!getCapabilities(caps))
        return failure("capget");
    const bool given = (caps.data[CAP_TO_INDEX(CAP_NET_RAW)].permitted & bit(CAP_NET_RAW)) != 0;
    // EINVAL is let through: a kernel without ambient capabilities has none to clear.
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return failure("clearing the ambient capabilities");
    Capabilities kept;
    if (given) {
        kept.data[CAP_TO_INDEX(CAP_NET_RAW)].permitted = bit(CAP_NET_RAW);
        kept.data[CAP_TO_INDEX(CAP_NET_RAW)].effective = bit(CAP_NET_RAW);
    }
    if (!setCapabilities(kept))
        return failure("capset");
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return failure("PR_SET_NO_NEW_PRIVS");
    return {};
}

} // namespace

std::string keepOnlyRawFrames(const Account& owner) {
    if (::geteuid() != 0)
        return keepOnlyGivenRawFrames();
    for (int capability = 0; capability <= lastCapability(); ++capability) {
        if (capability != CAP_NET_RAW && ::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 &&
            errno != EINVAL)
            return failure("dropping from the bounding set");
    }
    // Leaving uid 0 would otherwise empty the permitted set, and the capset below could not keep
    // CAP_NET_RAW. The effective set is cleared even so, which is why capset raises it again.
    if (::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0)
        return failure("PR_SET_KEEPCAPS");
    // Groups change before the uid, since changing them needs a privilege that leaving uid 0 takes
    // out of effect.
    if (::setgroups(0, nullptr) != 0)
        return failure("setgroups");
    if (::setresgid(owner.gid, owner.gid, owner.gid) != 0)
        return failure("setresgid");
    if (::setresuid(owner.uid, owner.uid, owner.uid) != 0)
        return failure("setresuid");
    Capabilities caps;
    caps.data[CAP_TO_INDEX(CAP_NET_RAW)].permitted = bit(CAP_NET_RAW);
    caps.data[CAP_TO_INDEX(CAP_NET_RAW)].effective = bit(CAP_NET_RAW);
    if (!setCapabilities(caps))
        return failure("capset");
    ::prctl(PR_SET_KEEPCAPS, 0, 0, 0, 0);
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return failure("PR_SET_NO_NEW_PRIVS");
    // What is left must be exactly CAP_NET_RAW.
    Capabilities now;
    if (!getCapabilities(now))
        return failure("capget");
    for (int i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i) {
        const std::uint32_t wanted = i == CAP_TO_INDEX(CAP_NET_RAW) ? bit(CAP_NET_RAW) : 0;
        if (now.data[i].permitted != wanted || now.data[i].effective != wanted ||
            now.data[i].inheritable != 0)
            return "capabilities other than CAP_NET_RAW remain";
    }
    return {};
}

bool hasRawFrameCapability() {
    Capabilities caps;
    return getCapabilities(caps) &&
           (caps.data[CAP_TO_INDEX(CAP_NET_RAW)].effective & bit(CAP_NET_RAW)) != 0;
}

} // namespace orv::lanvox
