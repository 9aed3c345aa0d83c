// Which registry hive files this process may trust, and how a hive that holds
// one user's secrets is kept to that user. Whoever may change a hive file, or
// a directory it lies in, decides what every program that reads the hive
// does; the registry asks here before it opens a hive.
#pragma once

#include <string>
#include <string_view>

namespace orv {

// The machine hive is kept in two stores by trust. The system store is
// changed by root alone and read by everyone: it holds the key tree and every
// value that a program executes, loads or trusts (service image paths, the
// device database and interface bindings, OrvWCfg, AdvCfgPath, EapConfigFile).
// The member store is read and changed by root and the members of the group
// that shares the machine root, and by no one else: it holds the adapter's
// settings (WEP keys among them), its run-time stamps, the profiles and
// ShowIcon, and nothing that makes a program run code or trust a key.
enum class HiveStore { System, Member };

// The store of the value `valueName` of the machine hive's key `keyPath`
// (below the hive's root, components split by backslashes; names compare
// without regard to case).
HiveStore machineStoreOf(std::string_view keyPath, std::string_view valueName);

// The member store's file beside the system store's file at `systemPath`:
// <registry directory>/members/<same name>.
std::string memberStorePath(const std::string& systemPath);

// Whoever may write a directory that a hive lies in may swap the hive for a
// file of theirs (or a link to one), so those directories must be this user's
// or root's alone (see stateDirectoryProblem). The machine hive lies in the
// registry directory of the machine root, the user's hive in the user's state
// directory itself. Missing directories are made first. "" when the hive at
// `path` may be used, otherwise why not, in words ("refusing the machine root
// /x: ...").
std::string hiveDirectoriesProblem(const std::string& path, bool user);

// Likewise for the member store at `path`: the machine root, the registry
// directory and the member store's own directory, which is made (0700, for
// the root's owner) when the registry directory is this user's. "" also when
// the directory does not exist: then there is no member store to use.
std::string memberStoreDirectoriesProblem(const std::string& path);

// A user's hive holds secrets of that user (a private key's pass phrase): only
// its owner may read it, as only the user can read a profile's hive on Windows.
// Makes the file 0600 when it does not exist yet (`exists` false), else takes
// group and other rights off a regular file of this user. SQLite gives its
// journal the same mode as the hive file.
void keepOwnerOnly(const std::string& path, bool exists);

} // namespace orv
