#include "platform/machine_root.h"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace orv {
namespace {

// Guards both cached paths. resolve holds it while the fallback runs, so a fallback must not call
// machineRoot or userStateDir: the same thread would lock the mutex twice.
std::mutex g_rootMutex;
std::optional<std::filesystem::path> g_machineRoot;
std::optional<std::filesystem::path> g_userState;

std::filesystem::path perUserDefault() {
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "orvwake";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local/state/orvwake";
}

std::filesystem::path resolve(std::optional<std::filesystem::path>& cached, const char* variable) {
    std::lock_guard lock(g_rootMutex);
    if (!cached) {
        const char* named = std::getenv(variable);
        cached = named && *named ? std::filesystem::path(named) : perUserDefault();
        std::error_code ignored; // a root that cannot be made shows up as hive errors
        std::filesystem::create_directories(*cached, ignored);
    }
    return *cached;
}

void assign(std::optional<std::filesystem::path>& cached, const std::filesystem::path& dir) {
    std::lock_guard lock(g_rootMutex);
    cached = dir;
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
}

} // namespace

std::filesystem::path machineRoot() {
    return resolve(g_machineRoot, "ORV_ROOT");
}
std::filesystem::path userStateDir() {
    return resolve(g_userState, "ORV_USER_STATE");
}
void setMachineRoot(const std::filesystem::path& root) {
    assign(g_machineRoot, root);
}
void setUserStateDir(const std::filesystem::path& dir) {
    assign(g_userState, dir);
}

} // namespace orv
