/*
 * Works out the suite's folders and its default machine root from where the running program lies.
 * A marker file beside the programs decides the case: with it, libraries and helpers are sought in
 * the programs' own folder and the root is the per-user one; without it, the relative paths given
 * by the build and the system-wide root apply. The functions ending in Of take the folder as an
 * argument, and their namesakes pass in the running program's folder.
 */
#include "platform/foundation/install_layout.h"

#include "platform/foundation/machine_root.h"
#include "platform/win32/modules.h"

// The build gives the installed folders relative to the programs' folder; a
// build without them (a bare compile) keeps everything beside the programs.
#ifndef ORV_BIN_TO_LIBRARY
#define ORV_BIN_TO_LIBRARY "."
#endif
#ifndef ORV_BIN_TO_HELPERS
#define ORV_BIN_TO_HELPERS "."
#endif
#ifndef ORV_SYSTEM_ROOT
#define ORV_SYSTEM_ROOT "/var/lib/orvwake"
#endif

namespace orv {
namespace {

std::filesystem::path installedBeside(const std::filesystem::path& programDirectory,
                                      const char* relative) {
    if (programDirectory.empty())
        return {};
    if (isBuildTreeDirectory(programDirectory))
        return programDirectory;
    // From /opt/x/bin and ../lib/y this makes /opt/x/lib/y. Only the text is folded, so links are
    // not resolved and the folder need not exist.
    return (programDirectory / relative).lexically_normal();
}

} // namespace

bool isBuildTreeDirectory(const std::filesystem::path& programDirectory) {
    // Taking an error code keeps a folder that cannot be examined from throwing; it then counts as
    // installed.
    std::error_code error;
    return !programDirectory.empty() &&
           std::filesystem::is_regular_file(programDirectory / kBuildTreeMarker, error);
}

bool runsFromBuildTree() {
    return isBuildTreeDirectory(programDirectory());
}

std::filesystem::path suiteLibraryDirectoryOf(const std::filesystem::path& programDirectory) {
    return installedBeside(programDirectory, ORV_BIN_TO_LIBRARY);
}

std::filesystem::path suiteLibraryDirectory() {
    return suiteLibraryDirectoryOf(programDirectory());
}

std::filesystem::path suiteHelperDirectoryOf(const std::filesystem::path& programDirectory) {
    return installedBeside(programDirectory, ORV_BIN_TO_HELPERS);
}

std::filesystem::path suiteHelperDirectory() {
    return suiteHelperDirectoryOf(programDirectory());
}

std::filesystem::path systemMachineRoot() {
    return ORV_SYSTEM_ROOT;
}

std::filesystem::path defaultMachineRoot() {
    return runsFromBuildTree() ? perUserStateDefault() : systemMachineRoot();
}

} // namespace orv
