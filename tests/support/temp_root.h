// A machine root and user state directory of the test's own, removed afterwards.
#pragma once

#include <filesystem>
#include <sys/types.h>

namespace orv::test {

class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    // As root, the machine root is laid out as the package lays out the
    // system's: root's (0755), the packet service's folder lanvox/ made for
    // an account of the test's own (serviceUid(), a uid in no account
    // database, 0750) and the member store's folder shared with its group
    // (root:serviceGid(), 2770), so that lanvoxd, which never serves as root,
    // serves as that account and reads the adapters' settings.
    static uid_t serviceUid();
    static gid_t serviceGid();

    // Lets an ordinary user read the machine hive but not write it: as root,
    // the root opens to others (root itself writes anything, so a check then
    // runs as an ordinary user); otherwise the hive file becomes read-only.
    void denyHiveWrites() const;

    // Shares the machine hive's member store (the adapter's settings and
    // profiles) with a group, as an installed machine shares it with the
    // group orvwake: root:<group>, 2770, the store 0660. As root only.
    void shareMemberStoreWith(gid_t group) const;

private:
    std::filesystem::path m_path;
};

} // namespace orv::test
