/*
 * Settles the machine root and the user's state directory, makes them, and judges whether a
 * directory may hold state. Both paths are kept in optionals behind one mutex: the first getter
 * call fills its own from the environment or a fallback, a setter replaces it, and later calls
 * return the kept path without looking at the environment again. Making a directory reports no
 * failure; stateDirectoryProblem is the separate check, which goes by owner and write bits and
 * asks the account and group databases about a group that may write.
 */
#include "platform/foundation/machine_root.h"

#include "platform/foundation/install_layout.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orv {
namespace {

std::mutex g_rootMutex;
std::optional<std::filesystem::path> g_machineRoot;
std::optional<std::filesystem::path> g_userState;

// A directory that can never be created: below a character device.
constexpr const char* kNoStateDirectory = "/dev/null/orvwake";

// Holds copies, because the passwd entry's pointers lead into accountOf's buffer, which is gone
// when that function returns.
struct Account {
    std::string name;
    std::string home;
    gid_t group = 0;
};

std::optional<Account> accountOf(uid_t uid) {
    std::vector<char> buffer(16 * 1024);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        // ERANGE says that the entry did not fit. The buffer grows fourfold from 16 KiB over 64
        // and 256 KiB to 1 MiB; at that size the test fails and the lookup ends with nothing.
        if (rc == ERANGE && buffer.size() < 1024 * 1024) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (rc != 0 || !found)
            return std::nullopt;
        return Account{entry.pw_name ? entry.pw_name : "", entry.pw_dir ? entry.pw_dir : "",
                       entry.pw_gid};
    }
}

// The group's name and its listed members, or nothing when it has no entry.
std::optional<std::pair<std::string, std::vector<std::string>>> groupOf(gid_t gid) {
    std::vector<char> buffer(16 * 1024);
    for (;;) {
        group entry{};
        group* found = nullptr;
        const int rc = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < 1024 * 1024) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (rc != 0 || !found)
            return std::nullopt;
        std::vector<std::string> members;
        for (char** member = entry.gr_mem; member && *member; ++member)
            members.emplace_back(*member);
        return std::pair(std::string(entry.gr_name ? entry.gr_name : ""), std::move(members));
    }
}

// A user private group: the owner's primary group, named after the owner, and
// nobody else listed in it. Writable by the group then means by the owner.
bool isPrivateGroupOf(uid_t owner, gid_t gid) {
    const auto account = accountOf(owner);
    // A failed lookup or an empty name counts as not private, so doubt leads to a refusal of the
    // directory.
    if (!account || account->group != gid || account->name.empty())
        return false;
    const auto group = groupOf(gid);
    if (!group || group->first != account->name)
        return false;
    for (const std::string& member : group->second) {
        if (member != account->name)
            return false;
    }
    return true;
}

// The lock is held through the fallback and the making of the directory, so two threads cannot
// settle on different paths. A fallback must therefore not call machineRoot or userStateDir: the
// mutex is not recursive.
std::filesystem::path resolve(std::optional<std::filesystem::path>& cached, const char* variable,
                              std::filesystem::path (*fallback)(), mode_t mode) {
    std::lock_guard lock(g_rootMutex);
    if (!cached) {
        const char* named = std::getenv(variable);
        // A variable that is set but empty counts as unset; any other text is taken as it stands,
        // a relative path too.
        cached = named && *named ? std::filesystem::path(named) : fallback();
        createStateDirectory(*cached, mode); // one that cannot be made shows up as hive errors
    }
    return *cached;
}

// Replaces the path even when a getter has settled it already. Getters return copies, so a path
// fetched earlier stays the old one.
void assign(std::optional<std::filesystem::path>& cached, const std::filesystem::path& dir,
            mode_t mode) {
    std::lock_guard lock(g_rootMutex);
    cached = dir;
    createStateDirectory(dir, mode);
}

// Other users read the machine hive and reach the service's socket below the
// machine root; the user's own directory holds the user's secrets.
constexpr mode_t kMachineRootMode = 0755;
constexpr mode_t kUserStateMode = 0700;

} // namespace

std::filesystem::path perUserStateDefault() {
    // A relative path is passed over, since it would name another directory from each working
    // directory.
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/')
        return std::filesystem::path(xdg) / "orvwake";
    std::string home;
    if (const char* variable = std::getenv("HOME"); variable && *variable == '/') {
        home = variable;
    } else if (const auto account = accountOf(::getuid());
               account && !account->home.empty() && account->home.front() == '/') {
        home = account->home;
    } else {
        return kNoStateDirectory;
    }
    return std::filesystem::path(home) / ".local/state/orvwake";
}

std::filesystem::path machineRoot() {
    return resolve(g_machineRoot, "ORV_ROOT", defaultMachineRoot, kMachineRootMode);
}
std::filesystem::path userStateDir() {
    return resolve(g_userState, "ORV_USER_STATE", perUserStateDefault, kUserStateMode);
}
void setMachineRoot(const std::filesystem::path& root) {
    assign(g_machineRoot, root, kMachineRootMode);
}
void setUserStateDir(const std::filesystem::path& dir) {
    assign(g_userState, dir, kUserStateMode);
}

void createStateDirectory(const std::filesystem::path& dir, mode_t mode) {
    std::error_code ignored;
    // Anything at the path counts as existing, even a plain file or a directory with wider rights;
    // stateDirectoryProblem has to find that out.
    if (std::filesystem::exists(dir, ignored))
        return;
    // The parents are made first because mkdir makes only the last component. The umask cuts
    // `mode` as well: 0755 under umask 077 gives 0700.
    if (dir.has_parent_path())
        std::filesystem::create_directories(dir.parent_path(), ignored);
    ::mkdir(dir.c_str(), mode);
}

std::string stateDirectoryProblem(const std::filesystem::path& dir) {
    if (dir == kNoStateDirectory)
        return "this user has no home: HOME is unset and the password database has no home for "
               "uid " +
               std::to_string(::getuid()) + " (set ORV_ROOT and ORV_USER_STATE)";
    struct stat info {};
    // stat follows links, so the directory a link leads to is judged, not the link.
    if (::stat(dir.c_str(), &info) != 0)
        return std::string("cannot examine it: ") + std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return "it is not a directory";
    const uid_t self = ::geteuid();
    if (info.st_uid != self && info.st_uid != 0)
        return "it belongs to another user (uid " + std::to_string(info.st_uid) +
               "), neither to this user (uid " + std::to_string(self) + ") nor to root";
    if (info.st_mode & S_IWOTH)
        return "every user may write to it";
    // With u's primary group named u and listing nobody else, u:u 0775 passes; u:staff 0775 is
    // refused, and root:staff 2775 passes by its set-group-ID bit. The bits are tested first, so
    // the databases are asked only about a group-writable directory without that bit.
    if ((info.st_mode & S_IWGRP) && !(info.st_mode & S_ISGID) &&
        !isPrivateGroupOf(info.st_uid, info.st_gid)) {
        const auto group = groupOf(info.st_gid);
        return "the group " + (group ? group->first + " " : std::string()) + "(gid " +
               std::to_string(info.st_gid) +
               ") may write to it, and that group is not the owner's own group "
               "(share a directory with a group by making it set-group-ID)";
    }
    return {};
}

} // namespace orv
