// Where the suite's parts lie relative to its programs. The programs live in
// one folder of the build tree, and an installed suite spreads them as
// GNU install folders say: programs in bin, the packet driver service in
// libexec/orvwake, the adapter control library, the applet module and the
// satellite resource libraries in the suite's own library folder
// (lib/<multiarch>/orvwake). The folders are found from the running program,
// so an installed tree may be moved as a whole.
#pragma once

#include <filesystem>

namespace orv {

// The file CMake writes beside the programs of a build tree. An installed
// suite has none: its programs use the system-wide machine root by default.
inline constexpr const char* kBuildTreeMarker = "orvwake-build-tree";

// Whether the folder holds programs of a build tree (the marker beside them).
bool isBuildTreeDirectory(const std::filesystem::path& programDirectory);

// Whether the running program is one of a build tree.
bool runsFromBuildTree();

// The suite's library folder for a program in the given folder: the folder
// itself in a build tree, else the installed library folder relative to bin.
std::filesystem::path suiteLibraryDirectoryOf(const std::filesystem::path& programDirectory);
// The same for the running program; empty when its folder cannot be told.
std::filesystem::path suiteLibraryDirectory();

// The folder of the suite's helper programs (lanvoxd), likewise.
std::filesystem::path suiteHelperDirectoryOf(const std::filesystem::path& programDirectory);
std::filesystem::path suiteHelperDirectory();

// The system-wide machine root of an installed suite (/var/lib/orvwake).
std::filesystem::path systemMachineRoot();

// The machine root without ORV_ROOT: the per-user default for a program of a
// build tree, the system-wide root for an installed one.
std::filesystem::path defaultMachineRoot();

} // namespace orv
