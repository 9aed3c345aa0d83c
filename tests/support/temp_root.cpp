#include "tests/support/temp_root.h"

#include "platform/foundation/hive_trust.h"
#include "platform/foundation/machine_root.h"

#include "platform/win32/registry.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::test {

TempRoot::TempRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvtest-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary machine root");
    m_path = pattern;
    setMachineRoot(m_path / "machine");
    setUserStateDir(m_path / "user");
    // Child processes started by the test use the same roots.
    setenv("ORV_ROOT", (m_path / "machine").c_str(), 1);
    setenv("ORV_USER_STATE", (m_path / "user").c_str(), 1);
    if (geteuid() != 0)
        return;
    const auto machine = m_path / "machine";
    const auto members = machine / "registry" / "members";
    const auto lanvox = machine / "lanvox";
    const auto made = [](const std::filesystem::path& dir, uid_t owner, gid_t group, mode_t mode) {
        return (mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) &&
               chown(dir.c_str(), owner, group) == 0 && chmod(dir.c_str(), mode) == 0;
    };
    if (chmod(m_path.c_str(), 0755) != 0 || !made(machine, 0, 0, 0755) ||
        !made(members.parent_path(), 0, 0, 0755) || !made(members, 0, serviceGid(), 02770) ||
        !made(lanvox, serviceUid(), serviceGid(), 0750))
        throw std::runtime_error("cannot lay out the temporary machine root");
}

uid_t TempRoot::serviceUid() {
    return 600000 + static_cast<uid_t>(getpid() % 100000);
}

gid_t TempRoot::serviceGid() {
    return serviceUid();
}

void TempRoot::denyHiveWrites() const {
    const std::string hive = reg::hiveFilePath(HKEY_LOCAL_MACHINE);
    if (geteuid() == 0) {
        for (const auto& dir : {m_path, m_path / "machine", m_path / "machine" / "registry"})
            chmod(dir.c_str(), 0755);
        chmod(hive.c_str(), 0644);
    } else {
        chmod(hive.c_str(), 0444);
        chmod(memberStorePath(hive).c_str(), 0444);
    }
}

void TempRoot::shareMemberStoreWith(gid_t group) const {
    // Opening the hive makes the member store if there is none yet.
    if (!reg::hiveProblem(HKEY_LOCAL_MACHINE).empty())
        return;
    const std::filesystem::path store = memberStorePath(reg::hiveFilePath(HKEY_LOCAL_MACHINE));
    const std::filesystem::path dir = store.parent_path();
    if (::chown(dir.c_str(), 0, group) == 0)
        ::chmod(dir.c_str(), 02770);
    for (const char* suffix : {"", "-journal"}) {
        const std::string file = store.string() + suffix;
        if (::chown(file.c_str(), 0, group) == 0)
            ::chmod(file.c_str(), 0660);
    }
}

TempRoot::~TempRoot() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace orv::test
