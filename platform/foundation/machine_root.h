// The machine root: the one directory below which all machine-wide state lives
// (registry hives, service run state, the virtual adapter's runtime files), and
// the user's own state directory. Both hold what other users must not plant or
// read, so both come from the user's own account and are checked before use.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace orv {

// The machine root, created on first use. ORV_ROOT names it; without it the
// per-user default for a program of a build tree and the system-wide root
// for an installed one (see install_layout.h).
std::filesystem::path machineRoot();

// The user's own state directory, home of the per-user hive. ORV_USER_STATE
// names it; without it the same per-user default as the machine root.
std::filesystem::path userStateDir();

// The per-user default: $XDG_STATE_HOME/orvwake when XDG_STATE_HOME is an
// absolute path, else <home>/.local/state/orvwake, where the home is $HOME when
// that is an absolute path and otherwise the password database's home of the
// real user, never a shared place such as /tmp. With no home at all, a path
// below /dev/null, where nothing can ever be created.
std::filesystem::path perUserStateDefault();

// Points this process at another machine root (tests give each case its own).
// Calls made afterwards use the new root; open registry keys keep their hive.
void setMachineRoot(const std::filesystem::path& root);
void setUserStateDir(const std::filesystem::path& dir);

// Makes a state directory that does not exist yet with the given mode (its
// missing parents as the umask says); an existing one is left as it is.
void createStateDirectory(const std::filesystem::path& dir, mode_t mode);

// Why this process must not keep state in the directory, in words, or "" when
// it may. A directory that another user could change would let that user plant
// or swap the files below it, so it must be:
//   - a directory, owned by the effective user or by root;
//   - not writable by others;
//   - writable by its group only when that group is the owner's private group
//     (the owner's primary group, named after the owner, with no other
//     members), or when the directory is set-group-ID, the mark of a directory
//     that an administrator shares with a group on purpose (a system-wide root
//     such as /var/lib/orvwake, root:<admins> 2775).
std::string stateDirectoryProblem(const std::filesystem::path& dir);

} // namespace orv
