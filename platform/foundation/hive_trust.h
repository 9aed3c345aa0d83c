// Which registry hive files this process may trust, and how a hive that holds
// one user's secrets is kept to that user. Whoever may change a hive file, or
// a directory it lies in, decides what every program that reads the hive
// does; the registry asks here before it opens a hive.
#pragma once

#include <string>

namespace orv {

// Whoever may write a directory that a hive lies in may swap the hive for a
// file of theirs (or a link to one), so those directories must be this user's
// or root's alone (see stateDirectoryProblem). The machine hive lies in the
// registry directory of the machine root, the user's hive in the user's state
// directory itself. Missing directories are made first. "" when the hive at
// `path` may be used, otherwise why not, in words ("refusing the machine root
// /x: ...").
std::string hiveDirectoriesProblem(const std::string& path, bool user);

// A user's hive holds secrets of that user (a private key's pass phrase): only
// its owner may read it, as only the user can read a profile's hive on Windows.
// Makes the file 0600 when it does not exist yet (`exists` false), else takes
// group and other rights off a regular file of this user. SQLite gives its
// journal the same mode as the hive file.
void keepOwnerOnly(const std::string& path, bool exists);

} // namespace orv
