#include "platform/foundation/hive_trust.h"

#include "platform/foundation/machine_root.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orv {

void keepOwnerOnly(const std::string& path, bool exists) {
    if (!exists) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        return;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 077) != 0)
        ::fchmod(fd, info.st_mode & 0700);
    ::close(fd);
}

std::string hiveDirectoriesProblem(const std::string& path, bool user) {
    const std::filesystem::path dir = std::filesystem::path(path).parent_path();
    struct Checked {
        std::filesystem::path dir;
        const char* what;
    };
    std::vector<Checked> checks;
    if (user) {
        checks.push_back({dir, "the user state directory"});
    } else {
        checks.push_back({dir.parent_path(), "the machine root"});
        checks.push_back({dir, "the registry directory"});
    }
    for (const Checked& check : checks) {
        createStateDirectory(check.dir, user ? 0700 : 0755);
        if (const std::string problem = stateDirectoryProblem(check.dir); !problem.empty())
            return "refusing " + std::string(check.what) + " " + check.dir.string() + ": " +
                   problem;
    }
    return {};
}

} // namespace orv
