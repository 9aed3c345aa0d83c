// The service's privileges. Started as root, it becomes its account (the
// owner of the machine root, or for a machine root of root's the owner of its
// lanvox/ folder or the package's account: see lanvoxd.cpp), with that
// account's group and no supplementary groups, and keeps CAP_NET_RAW alone:
// permitted and effective, nothing inheritable or ambient, every other
// capability out of the bounding set, and no new privileges through exec. It
// never stays uid 0.
//
// Started as that account already (systemd's User= with CAP_NET_RAW as an
// ambient capability, lanvox.service), it keeps CAP_NET_RAW, if it was given,
// as its only effective and permitted capability, clears the ambient and
// inheritable sets, and sets no new privileges as well.
#pragma once

#include <string>
#include <sys/types.h>

namespace orv::lanvox {

struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The owner and group of an open directory; false when it cannot be read.
bool ownerOf(int directoryFd, Account& owner);

// As above. An empty string on success, else what failed.
std::string keepOnlyRawFrames(const Account& owner);

// Whether CAP_NET_RAW is effective now.
bool hasRawFrameCapability();

} // namespace orv::lanvox
