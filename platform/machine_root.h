// The machine root: the one directory below which all machine-wide state lives
// (registry hives, service run state, the virtual adapter's runtime files).
#pragma once

#include <filesystem>

namespace orv {

// The machine root, created on first use. ORV_ROOT names it; without it the
// per-user default $XDG_STATE_HOME/orvwake (else ~/.local/state/orvwake).
std::filesystem::path machineRoot();

// The user's own state directory, home of the per-user hive. ORV_USER_STATE
// names it; without it the same per-user default as the machine root.
std::filesystem::path userStateDir();

// Points this process at another machine root (tests give each case its own).
// Calls made afterwards use the new root; open registry keys keep their hive.
void setMachineRoot(const std::filesystem::path& root);
void setUserStateDir(const std::filesystem::path& dir);

} // namespace orv
