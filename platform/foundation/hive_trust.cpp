/*
 * Decides which of two stores a machine registry value belongs to, and prepares the files and
 * directories that hold the stores. machineStoreOf matches the key path and value name against
 * fixed lists, and memberStorePath derives the member file's path from the system one. The two
 * directory functions create what they may, then return an empty string or a refusal naming the
 * first directory that failed its check. keepOwnerOnly reports nothing: it leaves a file as it is
 * when it cannot open or narrow it.
 */
#include "platform/foundation/hive_trust.h"

#include "platform/foundation/machine_root.h"
#include "platform/foundation/suite_keys.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orv {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    // The sizes must be compared first: this form of std::equal reads as many characters from b as
    // a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Empty parts are dropped, so leading, doubled and trailing backslashes make no difference:
// "\A\\B\" gives "A" and "B". The parts are views into path and must not outlive it.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const auto end = std::min(path.find('\\'), path.size());
        if (end > 0)
            parts.push_back(path.substr(0, end));
        // The last part has no backslash after it, so end + 1 would pass the end: for "AB", end is
        // 2 and only 2 characters are removed.
        path.remove_prefix(std::min(end + 1, path.size()));
    }
    return parts;
}

// The network class key, where each adapter has its driver key.
constexpr std::array<std::string_view, 5> kNetClassKey = {
    "SYSTEM", "CurrentControlSet", "Control", "Class", "{4D36E972-E325-11CE-BFC1-08002BE10318}"};

// The miniport's parameters in a driver key: what the adapter control
// library changes for the user.
constexpr std::array<std::string_view, 21> kAdapterSettings = {
    "SSID",         "NetworkType",   "Channel",       "ChannelPlan",        "PowerSaveMode",
    "PreambleMode", "RateMode",      "FixedRates",    "Privacy",            "PrivacyBits",
    "AuthenticationMode", "DefaultKeyID", "WEPKey0",  "WEPKey1",            "WEPKey2",
    "WEPKey3",      "EncryptionAlgorithm", "RadioOff", "IEEE8021X",         "WindowsConfig",
    "ScanDwellTime"};

// At least one digit must follow the prefix, and nothing else: "Profile0" and "profile12" match,
// "Profile" and "Profile1a" do not.
bool isProfileName(std::string_view name) {
    constexpr std::string_view prefix = "Profile";
    return name.size() > prefix.size() && sameName(name.substr(0, prefix.size()), prefix) &&
           std::all_of(name.begin() + prefix.size(), name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

} // namespace

// Member is given only to the listed cases; any other key or value name falls through to System.
// Names match without regard to case.
HiveStore machineStoreOf(std::string_view keyPath, std::string_view valueName) {
    const std::vector<std::string_view> parts = components(keyPath);
    const auto startsWith = [&](auto&& prefix) {
        return parts.size() >= prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), parts.begin(),
                          [](std::string_view a, std::string_view b) { return sameName(a, b); });
    };
    // Exactly two parts, so keys below this one are not matched and end up as System.
    if (parts.size() == 2 && sameName(parts[0], "Software") && sameName(parts[1], "OrvWake"))
        return sameName(valueName, suite::kShowIcon) ? HiveStore::Member : HiveStore::System;
    if (!startsWith(kNetClassKey))
        return HiveStore::System;
    // The five parts of the class key plus the adapter's own key, whatever its name: 6 parts.
    const std::size_t driverKey = kNetClassKey.size() + 1;
    if (parts.size() == driverKey) {
        const bool setting =
            std::any_of(kAdapterSettings.begin(), kAdapterSettings.end(),
                        [&](std::string_view name) { return sameName(name, valueName); });
        return setting || isProfileName(valueName) ? HiveStore::Member : HiveStore::System;
    }
    // Every value of this subkey is a Member value; the value name is not looked at. Keys deeper
    // still are System.
    if (parts.size() == driverKey + 1 && sameName(parts.back(), "OrvRuntime"))
        return HiveStore::Member;
    return HiveStore::System;
}

// The file name is kept and a directory put before it: "/a/b/hive" gives "/a/b/members/hive".
std::string memberStorePath(const std::string& systemPath) {
    const std::filesystem::path path(systemPath);
    return (path.parent_path() / "members" / path.filename()).string();
}

void keepOwnerOnly(const std::string& path, bool exists) {
    if (!exists) {
        // O_EXCL fails if the name is already taken, even by a symbolic link, so an existing file
        // is never touched. Mode 0600 applies from creation on, leaving no moment when others
        // could open it.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        return;
    }
    // The file is tested and changed through one descriptor, so both act on the same file even if
    // the path is replaced in between. O_NOFOLLOW refuses a symbolic link as the last component.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {};
    // Only a regular file of the effective user that grants something to group or others is
    // changed. The mask keeps the owner's bits: 0644 becomes 0600.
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
        // The parent comes first, since the registry directory is created inside it and only after
        // it has passed its check.
        checks.push_back({dir.parent_path(), "the machine root"});
        checks.push_back({dir, "the registry directory"});
    }
    for (const Checked& check : checks) {
        // User state is for its owner alone (0700); others may list and enter the machine
        // directories (0755).
        createStateDirectory(check.dir, user ? 0700 : 0755);
        if (const std::string problem = stateDirectoryProblem(check.dir); !problem.empty())
            return "refusing " + std::string(check.what) + " " + check.dir.string() + ": " +
                   problem;
    }
    return {};
}

// Expects the member file's own path, as memberStorePath returns it, so the registry directory is
// two levels above the file.
std::string memberStoreDirectoriesProblem(const std::string& path) {
    const std::filesystem::path dir = std::filesystem::path(path).parent_path();
    const std::filesystem::path registry = dir.parent_path();
    struct stat info {};
    // Only the owner of the registry directory creates the member directory; other users just
    // check what is there.
    if (::stat(registry.c_str(), &info) == 0 && info.st_uid == ::geteuid())
        createStateDirectory(dir, 0700);
    std::error_code ignored;
    // Without a member directory there is nothing to refuse, so its absence is no problem.
    if (!std::filesystem::exists(dir, ignored))
        return {};
    // The parents are checked too, because whoever can write to a parent can replace the directory
    // below it.
    const std::pair<std::filesystem::path, const char*> checks[] = {
        {registry.parent_path(), "the machine root"},
        {registry, "the registry directory"},
        {dir, "the member store's directory"}};
    for (const auto& [checked, what] : checks) {
        if (const std::string problem = stateDirectoryProblem(checked); !problem.empty())
            return "refusing " + std::string(what) + " " + checked.string() + ": " + problem;
    }
    return {};
}

} // namespace orv
