#include "platform/win32/systemd_unit.h"

#include "platform/foundation/install_layout.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orv::systemd {

namespace {

std::mutex g_layoutMutex;
Layout g_layout;

Layout currentLayout() {
    std::lock_guard lock(g_layoutMutex);
    return g_layout;
}

// Runs systemctl with the arguments, its output discarded; its exit status,
// or -1 when it cannot run.
int systemctl(std::vector<std::string> arguments) {
    const Layout where = currentLayout();
    const auto program = std::find_if(where.systemctl.begin(), where.systemctl.end(),
                                      [](const auto& path) { return ::access(path.c_str(), X_OK) == 0; });
    if (program == where.systemctl.end())
        return -1;
    arguments.insert(arguments.begin(), program->string());
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned =
        posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

void setLayoutForTesting(const Layout& layout) {
    std::lock_guard lock(g_layoutMutex);
    g_layout = layout;
}

std::optional<std::string> unitOf(const std::string& name, const std::filesystem::path& program) {
    const Layout where = currentLayout();
    std::error_code error;
    if (name.empty() || !std::filesystem::is_directory(where.booted, error) ||
        isBuildTreeDirectory(program.parent_path()))
        return std::nullopt;
    std::string unit = name + ".service";
    std::transform(unit.begin(), unit.end(), unit.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& directory : where.unitDirectories)
        if (std::filesystem::exists(directory / unit, error))
            return unit;
    return std::nullopt;
}

bool isActive(const std::string& unit) {
    return systemctl({"is-active", "--quiet", unit}) == 0;
}

bool start(const std::string& unit) {
    return systemctl({"start", "--no-ask-password", unit}) == 0;
}

bool stop(const std::string& unit) {
    return systemctl({"stop", "--no-ask-password", unit}) == 0;
}

} // namespace orv::systemd
