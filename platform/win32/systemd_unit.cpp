#include "platform/win32/systemd_unit.h"

#include "platform/foundation/install_layout.h"
#include "platform/win32/child_start.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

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
    ChildStart start;
    start.path = program->string();
    start.argv = std::move(arguments);
    start.argv.insert(start.argv.begin(), start.path);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    start.descriptors = {in, out, out};
    const pid_t child = in >= 0 && out >= 0 ? startChild(start).pid : -1;
    for (int fd : {in, out})
        if (fd >= 0)
            ::close(fd);
    if (child < 0)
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
