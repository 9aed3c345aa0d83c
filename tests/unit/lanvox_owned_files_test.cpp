// The file-system steps of the packet driver service and the service control
// in a machine root that another account may write (platform/foundation/owned_files.h):
// for each thing that may stand where a file or directory of ours goes, what
// is opened, what is replaced and said, and that what a link names is never
// touched.
#include "platform/foundation/owned_files.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A planted link or owner that did not take would make its row test nothing.
void planted(int result) {
    if (result != 0)
        ADD_FAILURE() << "could not plant the test's file: " << std::strerror(errno);
}

namespace fs = std::filesystem;
namespace owned = orv::owned;

// Compared byte for byte. A one-byte "x" written through a link at offset 0 would leave "xomeone
// else's", so even a small write shows.
constexpr const char* kOutsideText = "someone else's\n";

// A file that cannot be opened gives an empty string rather than an error, which still differs
// from kOutsideText.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class OwnedFiles : public testing::Test {
protected:
    // Must stay first: members are initialised in the order they are declared, and both paths
    // below are built from it.
    orv::test::TempRoot root;
    fs::path inside = root.path() / "inside";   // where ours go
    fs::path outside = root.path() / "outside"; // what links point at
    owned::Fd directory;

    void SetUp() override {
        ASSERT_EQ(::mkdir(inside.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
        std::ofstream(outside / "file") << kOutsideText;
        // Set with chmod because the mode at creation depends on the umask. 0640 differs from the
        // 0600 and 0666 used in the tests, so a mode change that went through a link would show.
        ASSERT_EQ(::chmod((outside / "file").c_str(), 0640), 0);
        const owned::Opened opened = owned::directoryAt(inside.string());
        ASSERT_TRUE(opened.fd.valid()) << opened.error;
        // opened is const, so its descriptor cannot be moved out; the fixture takes a duplicate
        // that does not depend on opened, which ends with this function.
        directory = owned::Fd(::dup(opened.fd.get()));
    }

    // The outside is as it was: one file, its mode, its text, one link.
    void expectOutsideUntouched() {
        struct stat info {};
        ASSERT_EQ(::stat((outside / "file").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        // The hard link row raises this to 2, and it falls back to 1 only once the second name in
        // inside is gone.
        EXPECT_EQ(info.st_nlink, 1u);
        EXPECT_EQ(readFile(outside / "file"), kOutsideText);
        // Counted because a create through the dangling link would leave outside/new beside file,
        // making 2 entries while file itself is unchanged.
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(outside))
            ++entries;
        EXPECT_EQ(entries, 1u);
    }
};

struct Planted {
    const char* name;
    std::function<void(const fs::path& at, const fs::path& outside)> plant;
    const char* replaced; // how what stood there is described; empty when it stays
    bool opens;
};

std::vector<Planted> plantedAtAFile() {
    std::vector<Planted> rows = {
        {"nothing", [](auto&, auto&) {}, "", true},
        {"our own file, open to all",
         [](const fs::path& at, auto&) {
             std::ofstream(at) << "kept";
             ::chmod(at.c_str(), 0666);
         },
         "", true},
        {"a link to a file",
         [](const fs::path& at, const fs::path& outside) {
             planted(::symlink((outside / "file").c_str(), at.c_str()));
         },
         "a symbolic link to ", true},
        {"a dangling link",
         [](const fs::path& at, const fs::path& outside) {
             planted(::symlink((outside / "new").c_str(), at.c_str()));
         },
         "a symbolic link to ", true},
        {"a link to a directory",
         [](const fs::path& at, const fs::path& outside) {
             planted(::symlink(outside.c_str(), at.c_str()));
         },
         "a symbolic link to ", true},
        {"a hard link",
         [](const fs::path& at, const fs::path& outside) {
             planted(::link((outside / "file").c_str(), at.c_str()));
         },
         "a regular file with 2 links", true},
        {"a pipe", [](const fs::path& at, auto&) { ::mkfifo(at.c_str(), 0666); }, "a pipe", true},
        {"a directory", [](const fs::path& at, auto&) { ::mkdir(at.c_str(), 0755); }, "", false},
    };
    if (::geteuid() == 0)
        rows.push_back({"another account's file",
                        [](const fs::path& at, auto&) {
                            std::ofstream(at) << "theirs";
                            planted(::chown(at.c_str(), 65534, 65534));
                        },
                        "a regular file, owned by uid 65534", true});
    return rows;
}

TEST_F(OwnedFiles, AFileOfOursIsOursOrReplaced) {
    for (const auto& row : plantedAtAFile()) {
        SCOPED_TRACE(row.name);
        const fs::path at = inside / "run.lock";
        row.plant(at, outside);
        const owned::Opened file = owned::file(directory.get(), "run.lock", O_RDWR, 0600);
        EXPECT_EQ(file.fd.valid(), row.opens) << file.error;
        // An empty text means nothing may be reported as replaced. Otherwise only the start is
        // compared, since rfind from position 0 looks nowhere later: "a symbolic link to " fits
        // whatever target follows.
        if (*row.replaced)
            EXPECT_EQ(file.replaced.rfind(row.replaced, 0), 0u) << file.replaced;
        else
            EXPECT_EQ(file.replaced, "");
        if (row.opens) {
            struct stat info {};
            // Asks the descriptor, not the path, so the checks below hold for what was really
            // opened.
            ASSERT_EQ(::fstat(file.fd.get(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(info.st_mode & 07777, 0600u);
            EXPECT_EQ(info.st_nlink, 1u);
            EXPECT_EQ(info.st_uid, ::geteuid());
            // Blocking again, and written where it stands.
            EXPECT_EQ(::fcntl(file.fd.get(), F_GETFL) & O_NONBLOCK, 0);
            // Written before outside is checked, so that a descriptor leading to the outside file
            // would give itself away by changing its text.
            ASSERT_EQ(::write(file.fd.get(), "x", 1), 1);
        } else {
            EXPECT_NE(file.error.find("cannot remove a directory in its place"), std::string::npos)
                << file.error;
        }
        // Must come before the clean-up: removing a leftover hard link would bring the count back
        // to 1 and hide that it had not been replaced.
        expectOutsideUntouched();
        fs::remove_all(at);
    }
}

TEST_F(OwnedFiles, ADirectoryOfOursIsADirectoryOrReplaced) {
    const struct {
        const char* name;
        std::function<void(const fs::path& at, const fs::path& outside)> plant;
        const char* replaced;
    } rows[] = {
        {"nothing", [](auto&, auto&) {}, ""},
        {"a directory", [](const fs::path& at, auto&) { ::mkdir(at.c_str(), 0700); }, ""},
        {"a link to a directory",
         [](const fs::path& at, const fs::path& outside) {
             planted(::symlink(outside.c_str(), at.c_str()));
         },
         "a symbolic link to "},
        {"a link to a file",
         [](const fs::path& at, const fs::path& outside) {
             planted(::symlink((outside / "file").c_str(), at.c_str()));
         },
         "a symbolic link to "},
        {"a file", [](const fs::path& at, auto&) { std::ofstream(at) << "x"; }, "a regular file"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path at = inside / "run";
        row.plant(at, outside);
        const owned::Opened made = owned::subdirectory(directory.get(), "run", 0750);
        ASSERT_TRUE(made.fd.valid()) << made.error;
        if (*row.replaced)
            EXPECT_EQ(made.replaced.rfind(row.replaced, 0), 0u) << made.replaced;
        else
            EXPECT_EQ(made.replaced, "");
        struct stat info {};
        ASSERT_EQ(::lstat(at.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // Made through it, a file lands in the directory, not beyond a link.
        EXPECT_TRUE(owned::file(made.fd.get(), "f", O_WRONLY, 0600).fd.valid());
        EXPECT_TRUE(fs::exists(at / "f"));
        expectOutsideUntouched();
        fs::remove_all(at);
    }
}

TEST_F(OwnedFiles, LookingAtAFileTakesOnlyARegularOne) {
    const struct {
        const char* name;
        std::function<void(const fs::path& at, const fs::path& outside)> plant;
        bool opens;
    } rows[] = {
        {"nothing", [](auto&, auto&) {}, false},
        {"a regular file", [](const fs::path& at, auto&) { std::ofstream(at) << "x"; }, true},
        {"a link to a file",
         [](const fs::path& at, const fs::path& outside) {
             planted(::symlink((outside / "file").c_str(), at.c_str()));
         },
         false},
        {"a pipe (opened without waiting)",
         [](const fs::path& at, auto&) { ::mkfifo(at.c_str(), 0666); }, false},
        {"a directory", [](const fs::path& at, auto&) { ::mkdir(at.c_str(), 0755); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path at = inside / "run.lock";
        row.plant(at, outside);
        EXPECT_EQ(owned::existingFile(directory.get(), "run.lock").valid(), row.opens);
        EXPECT_EQ(owned::existingSubdirectory(directory.get(), "run.lock").valid(),
                  std::string(row.name) == "a directory");
        expectOutsideUntouched();
        fs::remove_all(at);
    }
}

} // namespace
