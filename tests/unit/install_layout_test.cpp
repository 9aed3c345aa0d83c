// Where the suite's programs look for its parts, from a build tree and from an
// installed tree: the library folder (OrvLib, the applet, satellite
// libraries), the helper folder (lanvoxd) and the machine root's default.
// The installed tree is laid out by the same folders the install rules use.
#include "platform/foundation/install_layout.h"
#include "platform/foundation/machine_root.h"
#include "platform/win32/modules.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kChild = "install_layout_child";
constexpr const char* kSatellite = "TestLang.dll";

// A scratch folder of the test's own, removed afterwards.
class Scratch {
public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "orv-layout-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

std::vector<std::string> readLines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Runs the copied child with the arguments; its exit code.
int run(const fs::path& program, const std::vector<std::string>& args) {
    std::string command = "'" + program.string() + "'";
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Layout {
    const char* name;
    bool buildTree;
};

class InstallLayoutTest : public ::testing::TestWithParam<Layout> {};

// The program and a satellite placed as a build tree or as an installed tree
// places them; the program reports where it looks and what it loads.
TEST_P(InstallLayoutTest, ProgramFindsTheSuitesFoldersWhereTheyAreInstalled) {
    const Layout layout = GetParam();
    Scratch scratch;
    ASSERT_FALSE(scratch.path().empty());
    const fs::path prefix = scratch.path() / "usr";
    const fs::path bin = layout.buildTree ? scratch.path() / "bin" : prefix / ORV_TEST_BINDIR;
    const fs::path library = layout.buildTree ? bin : prefix / ORV_TEST_LIBRARYDIR;
    const fs::path helpers = layout.buildTree ? bin : prefix / ORV_TEST_HELPERDIR;
    fs::create_directories(bin);
    fs::create_directories(library);
    if (layout.buildTree)
        std::ofstream(bin / orv::kBuildTreeMarker) << "build tree\n";
    fs::copy_file(orv::programDirectory() / kChild, bin / kChild);
    fs::copy_file(orv::programDirectory() / kSatellite, library / kSatellite);

    const fs::path home = scratch.path() / "home";
    orv::test::ScopedEnv homeVariable("HOME", home.c_str());
    orv::test::ScopedEnv xdgState("XDG_STATE_HOME", nullptr);
    ASSERT_EQ(run(bin / kChild, {"where", (scratch.path() / "where").string()}), 0);
    const auto where = readLines(scratch.path() / "where");
    ASSERT_EQ(where.size(), 4u);
    EXPECT_EQ(where[0], layout.buildTree ? "1" : "0");
    EXPECT_EQ(where[1], library.lexically_normal().string());
    EXPECT_EQ(where[2], helpers.lexically_normal().string());
    EXPECT_EQ(where[3], layout.buildTree ? (home / ".local/state/orvwake").string()
                                         : std::string(ORV_TEST_SYSTEM_ROOT));

    ASSERT_EQ(run(bin / kChild, {"load", kSatellite, (scratch.path() / "loaded").string()}), 0);
    const auto loaded = readLines(scratch.path() / "loaded");
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], (library / kSatellite).lexically_normal().string());
}

INSTANTIATE_TEST_SUITE_P(Trees, InstallLayoutTest,
                         ::testing::Values(Layout{"BuildTree", true}, Layout{"Installed", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InstallLayout, ThisTestRunsFromTheBuildTreeAndUsesThePerUserRoot) {
    EXPECT_TRUE(orv::runsFromBuildTree());
    EXPECT_EQ(orv::suiteLibraryDirectory(), orv::programDirectory());
    EXPECT_EQ(orv::defaultMachineRoot(), orv::perUserStateDefault());
}

} // namespace
