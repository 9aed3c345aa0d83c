// What the packet service's hive watch notices below a machine root: commits
// to either store of the machine hive (the system store in registry/, the
// member store in registry/members/, which may be made after the service
// started), and nothing behind a link planted in the member folder's place.
// The kernel queues an inotify event before the write that causes it returns,
// so each look right after a change sees it.
#include "lanvox/change_watch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class LanvoxChangeWatch : public testing::Test {
protected:
    fs::path root;
    int rootFd = -1;
    orv::lanvox::ChangeWatch watch;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "orvwatch-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        fs::create_directory(root / "registry");
        rootFd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(rootFd, 0);
    }
    void TearDown() override {
        if (rootFd >= 0)
            ::close(rootFd);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    static void write(const fs::path& file) { std::ofstream(file, std::ios::app) << "x"; }

    // Whether the watch reported anything; what it reported is taken.
    bool woke() {
        pollfd ready{watch.hiveFd(), POLLIN, 0};
        if (::poll(&ready, 1, 0) != 1)
            return false;
        const auto before = watch.hiveGeneration();
        watch.hiveChanged();
        EXPECT_NE(watch.hiveGeneration(), before) << "a report moves the generation";
        return true;
    }
};

TEST_F(LanvoxChangeWatch, BothStoresWakeItAlsoAMemberFolderMadeLater) {
    ASSERT_TRUE(watch.watchHive(rootFd));
    EXPECT_FALSE(woke()) << "nothing happened yet";
    write(root / "registry" / "HKEY_LOCAL_MACHINE.db");
    EXPECT_TRUE(woke()) << "the system store";

    fs::create_directory(root / "registry" / "members");
    EXPECT_TRUE(woke()) << "the member folder made";
    write(root / "registry" / "members" / "HKEY_LOCAL_MACHINE.db");
    EXPECT_TRUE(woke()) << "the member store, in the folder made after the watch began";
    EXPECT_FALSE(woke());

    fs::remove_all(root / "registry" / "members");
    EXPECT_TRUE(woke()) << "the member folder gone";
    fs::create_directory(root / "registry" / "members");
    EXPECT_TRUE(woke());
    write(root / "registry" / "members" / "HKEY_LOCAL_MACHINE.db");
    EXPECT_TRUE(woke()) << "the member store, in the folder made anew";
    EXPECT_TRUE(watch.watchingHive());
}

TEST_F(LanvoxChangeWatch, AMemberFolderThatExistsIsWatchedFromTheStart) {
    fs::create_directory(root / "registry" / "members");
    ASSERT_TRUE(watch.watchHive(rootFd));
    write(root / "registry" / "members" / "HKEY_LOCAL_MACHINE.db");
    EXPECT_TRUE(woke());
}

TEST_F(LanvoxChangeWatch, NoLinkIsFollowed) {
    fs::create_directory(root / "elsewhere");
    fs::create_directory_symlink(root / "elsewhere", root / "registry" / "members");
    ASSERT_TRUE(watch.watchHive(rootFd));
    write(root / "elsewhere" / "HKEY_LOCAL_MACHINE.db");
    EXPECT_FALSE(woke()) << "a folder reached through a link is not watched";

    orv::lanvox::ChangeWatch linked;
    fs::rename(root / "registry", root / "registry.real");
    fs::create_directory_symlink(root / "registry.real", root / "registry");
    EXPECT_FALSE(linked.watchHive(rootFd)) << "a registry folder that is a link";
}

} // namespace
