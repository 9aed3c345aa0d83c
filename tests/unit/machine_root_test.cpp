// Where the per-user machine root and hive go by default: the user's own
// state directory, found through the password database when HOME is unset,
// never a shared directory such as /tmp.
#include "platform/foundation/machine_root.h"
#include "tests/support/named_rows.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <pwd.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using orv::test::PrintTo; // table rows print as their names

std::string passwordDatabaseHome(uid_t uid) {
    const passwd* entry = ::getpwuid(uid);
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

// The environment of a case: nullopt unsets the variable. In the expected
// path, {pw} stands for the password database's home of the real user.
struct DefaultCase {
    const char* name;
    std::optional<std::string> xdgStateHome;
    std::optional<std::string> home;
    std::string expected;
};

const DefaultCase kDefaultCases[] = {
    {"XdgStateHomeFirst", "/srv/state", "/home/ann", "/srv/state/orvwake"},
    {"RelativeXdgStateHomeIgnored", "state", "/home/ann", "/home/ann/.local/state/orvwake"},
    {"HomeWithoutXdg", std::nullopt, "/home/ann", "/home/ann/.local/state/orvwake"},
    {"PasswordDatabaseWhenHomeUnset", std::nullopt, std::nullopt, "{pw}/.local/state/orvwake"},
    {"PasswordDatabaseWhenHomeEmpty", "", "", "{pw}/.local/state/orvwake"},
    {"PasswordDatabaseWhenHomeRelative", std::nullopt, "tmp", "{pw}/.local/state/orvwake"},
};

class PerUserDefault : public testing::TestWithParam<DefaultCase> {
protected:
    void SetUp() override {
        for (const char* name : {"XDG_STATE_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : m_saved)
            set(name, value);
    }
    static void set(const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

TEST_P(PerUserDefault, ComesFromTheUsersOwnAccount) {
    const DefaultCase& c = GetParam();
    const std::string home = passwordDatabaseHome(::getuid());
    if (c.expected.starts_with("{pw}") && home.empty())
        GTEST_SKIP() << "this user has no entry in the password database";
    set("XDG_STATE_HOME", c.xdgStateHome);
    set("HOME", c.home);
    std::string expected = c.expected;
    if (expected.starts_with("{pw}"))
        expected.replace(0, 4, home);
    EXPECT_EQ(orv::perUserStateDefault().string(), expected);
}

INSTANTIATE_TEST_SUITE_P(MachineRoot, PerUserDefault, testing::ValuesIn(kDefaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The tool run by a user whose HOME is unset and whose home in the password
// database does not exist (nobody's /nonexistent): it names that home and
// fails, where it once fell back to /tmp, which every user shares.
TEST(MachineRoot, ToolWithoutHomeUsesThePasswordDatabaseAndSaysWhy) {
    constexpr uid_t kNobody = 65534;
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the tool as another user";
    const std::string home = passwordDatabaseHome(kNobody);
    if (home.empty() || ::access(home.c_str(), F_OK) == 0)
        GTEST_SKIP() << "uid 65534 has no entry, or its home exists";
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(output[1], STDERR_FILENO);
        ::close(output[0]);
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(97);
        ::clearenv(); // no HOME, no XDG_STATE_HOME, no ORV_ROOT or ORV_USER_STATE
        ::setenv("PATH", "/usr/bin:/bin", 1);
        const std::string tool = std::string(ORV_BIN_DIR) + "/orvreg";
        ::execl(tool.c_str(), "orvreg", "add", "HKCU\\Software\\OrvWake", "/v", "ShowIcon", "/d",
                "1", static_cast<char*>(nullptr));
        ::_exit(98);
    }
    ::close(output[1]);
    std::string said;
    std::array<char, 4096> buffer;
    for (ssize_t n; (n = ::read(output[0], buffer.data(), buffer.size())) > 0;)
        said.append(buffer.data(), static_cast<std::size_t>(n));
    ::close(output[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << said;
    EXPECT_NE(said.find("refusing the user state directory " + home + "/.local/state/orvwake"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("/tmp"), std::string::npos) << said;
}

} // namespace
