// The service's privileges. Started as root, it becomes the owner of the
// machine root (with the machine root's group, no supplementary groups) and
// keeps CAP_NET_RAW alone: permitted and effective, nothing inheritable or
// ambient, every other capability out of the bounding set, and no new
// privileges through exec. When the machine root belongs to root itself there
// is no other account to become: the service then stays uid 0 but with
// CAP_NET_RAW as its only capability, so it cannot override file permissions
// or reach beyond raw frames.
#pragma once

#include <string>
#include <sys/types.h>

namespace orv::lanvox {

struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The owner and group of a directory; false when it cannot be read.
bool ownerOf(const std::string& path, Account& owner);

// As above; does nothing when not running as root. An empty string on
// success, else what failed.
std::string keepOnlyRawFrames(const Account& owner);

// Whether CAP_NET_RAW is effective now.
bool hasRawFrameCapability();

} // namespace orv::lanvox
