/*
 * Checks that a window caption registered by one process can be found by another, with the
 * registrations kept as files in a directory chosen from the session, the user and the machine
 * root. RegisteredWindow holds a registration for as long as the object lives, and FindWindowA
 * reads the directory, matches captions and clears away files whose owner is gone. The fixture
 * gives each case a temporary root and a console session; cases about sessions or folders then
 * override the environment. Since the directory follows the current environment and machine root,
 * both must be set before a window is registered or sought.
 */
#include "platform/win32/window_registry.h"

#include "platform/foundation/machine_root.h"
#include "tests/support/named_rows.h"
#include "tests/support/temp_root.h"
#include "tests/unit/child_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

namespace {

using orv::test::PrintTo; // table rows print as their names

namespace fs = std::filesystem;

// Looks up the directory on each call, so it counts for the session and root in force at that
// moment. With the error_code overload a directory that does not exist yields an empty range, and
// the count is 0 instead of an exception.
int registrationFiles() {
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(orv::windowRegistryDir(), error))
        count += entry.path().extension() == ".win";
    return count;
}

class WindowRegistryTest : public ::testing::Test {
protected:
    // Every case runs in a console session unless it says otherwise.
    orv::test::TempRoot m_root;
    // A null value unsets the variable, so a developer's own desktop session cannot affect the
    // result. The two variables are restored before the temporary root is removed.
    orv::test::ScopedEnv m_display{"DISPLAY", nullptr};
    orv::test::ScopedEnv m_wayland{"WAYLAND_DISPLAY", nullptr};
};

// One registration, then one lookup, and whether it finds the registration.
struct LookupCase {
    const char* name;
    const char* registered;
    const char* sought; // null: any caption
    bool found;
};

// A caption must match as a whole, ignoring case. Null is the only wildcard: an empty string is a
// caption of its own, found when registered as such and not matching other text.
const LookupCase kLookupCases[] = {
    {"ExactCaption", "QZ-Wake Link Monitor", "QZ-Wake Link Monitor", true},
    {"CaseIgnored", "QZ-Wake Link Monitor", "qz-wake LINK monitor", true},
    {"NullCaptionMatchesAny", "QZ-Wake Link Monitor", nullptr, true},
    {"PrefixIsNotEnough", "QZ-Wake Link Monitor", "QZ-Wake", false},
    {"LongerIsNotEnough", "QZ-Wake", "QZ-Wake Link Monitor", false},
    {"OtherCaption", "Configuration Utility", "QZ-Wake", false},
    {"EmptyCaption", "", "", true},
    {"EmptyDoesNotMatchText", "QZ-Wake", "", false},
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class WindowLookup : public WindowRegistryTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(WindowLookup, FindsRegisteredCaptions) {
    const LookupCase& c = GetParam();
    orv::RegisteredWindow window(c.registered);
    ASSERT_TRUE(window.registered());
    const HWND found = FindWindowA(nullptr, c.sought);
    if (c.found)
        EXPECT_EQ(found, window.hwnd());
    else
        EXPECT_EQ(found, nullptr);
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(WindowRegistry, WindowLookup, ::testing::ValuesIn(kLookupCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowRegistryTest, RegistrationEndsWithItsObject) {
    // Null matches any caption, so this shows that the case starts with no window registered at
    // all.
    EXPECT_EQ(FindWindowA(nullptr, nullptr), nullptr);
    HWND hwnd = nullptr;
    {
        orv::RegisteredWindow window("QZ-Wake");
        hwnd = window.hwnd();
        ASSERT_NE(hwnd, nullptr);
        // The class name plays no part in the search: the window was registered with a caption
        // only.
        EXPECT_EQ(FindWindowA("AnyClass", "QZ-Wake"), hwnd);
        DWORD pid = 0;
        // The returned thread id is expected to equal the process id, as it does for the main
        // thread of a Linux process.
        EXPECT_EQ(GetWindowThreadProcessId(hwnd, &pid), static_cast<DWORD>(::getpid()));
        EXPECT_EQ(pid, static_cast<DWORD>(::getpid()));
    }
    EXPECT_EQ(FindWindowA(nullptr, "QZ-Wake"), nullptr);
    EXPECT_EQ(registrationFiles(), 0);
}

TEST_F(WindowRegistryTest, SeveralWindowsAreFoundByTheirOwnCaptions) {
    orv::RegisteredWindow monitor("QZ-Wake");
    orv::RegisteredWindow utility("Configuration Utility");
    EXPECT_NE(monitor.hwnd(), utility.hwnd());
    EXPECT_EQ(FindWindowA(nullptr, "QZ-Wake"), monitor.hwnd());
    EXPECT_EQ(FindWindowA(nullptr, "Configuration Utility"), utility.hwnd());
}

TEST_F(WindowRegistryTest, FoundWhileAChildHoldsItGoneWhenTheChildIsKilled) {
    const std::string caption = "QZ-Wake single instance";
    const fs::path ready = m_root.path() / "ready";
    // The child registers the caption and is given the path of the ready file, through which it
    // reports back.
    PROCESS_INFORMATION child = orv::test::startChild({"window", caption, ready.string()});
    ASSERT_NE(child.hProcess, nullptr);
    // Without this wait the lookup could run before the child has registered its window.
    ASSERT_TRUE(orv::test::childDid([&] { return fs::exists(ready); }));

    const HWND found = FindWindowA(nullptr, caption.c_str());
    ASSERT_NE(found, nullptr);
    DWORD owner = 0;
    GetWindowThreadProcessId(found, &owner);
    EXPECT_EQ(owner, child.dwProcessId);
    EXPECT_EQ(registrationFiles(), 1);

    // SIGKILL cannot be caught, so the child runs no destructor and its registration file is left
    // behind.
    ASSERT_EQ(::kill(static_cast<pid_t>(child.dwProcessId), SIGKILL), 0);
    ASSERT_EQ(WaitForSingleObject(child.hProcess, orv::test::kWaitBoundMs), WAIT_OBJECT_0);
    // The lookup has to come before the count below, because it is the lookup that removes the
    // dead child's file.
    EXPECT_EQ(FindWindowA(nullptr, caption.c_str()), nullptr);
    EXPECT_EQ(registrationFiles(), 0) << "the stale registration stays";
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
}

TEST_F(WindowRegistryTest, UnlockedFilesAreStaleAndRemoved) {
    const fs::path dir = orv::windowRegistryDir();
    // No window has been registered in this case, so the directory may not exist yet and the files
    // could not be written.
    fs::create_directories(dir);
    // Left behind by a process that died: a registration nobody holds, and a
    // half-made one of a pid that no longer runs (pids never reach 2^31 - 2).
    std::ofstream(dir / "12345-abcdef.win") << "QZ-Wake";
    std::ofstream(dir / ".2147483646-1.tmp") << "QZ-Wake";
    // Neither a registration nor a half-made one by its name, so the cleanup must leave it alone
    // even though its content matches the caption.
    std::ofstream(dir / "unrelated.txt") << "QZ-Wake";
    EXPECT_EQ(FindWindowA(nullptr, "QZ-Wake"), nullptr);
    EXPECT_FALSE(fs::exists(dir / "12345-abcdef.win"));
    EXPECT_FALSE(fs::exists(dir / ".2147483646-1.tmp"));
    EXPECT_TRUE(fs::exists(dir / "unrelated.txt"));

    // A half-made registration of a live process is its owner's to finish.
    const std::string ours = "." + std::to_string(::getpid()) + "-1.tmp";
    // Its caption matches too, yet the lookup must neither report it as a window nor delete it,
    // since the process id in its name is running.
    std::ofstream(dir / ours) << "QZ-Wake";
    EXPECT_EQ(FindWindowA(nullptr, "QZ-Wake"), nullptr);
    EXPECT_TRUE(fs::exists(dir / ours));
}

// Where a window is registered and where it is sought: the DISPLAY and
// WAYLAND_DISPLAY values of each side (null: unset).
struct SessionCase {
    const char* name;
    const char* registerDisplay;
    const char* registerWayland;
    const char* seekDisplay;
    const char* seekWayland;
    bool found;
};

// DISPLAY outranks WAYLAND_DISPLAY: with :0 on both sides, wayland-0 and wayland-9 still meet. A
// Wayland value may be a path with slashes and must still name one session, and having neither
// variable is a session of its own, the console.
const SessionCase kSessionCases[] = {
    {"SameX11Display", ":0", nullptr, ":0", nullptr, true},
    {"OtherX11Display", ":0", nullptr, ":1", nullptr, false},
    {"SameWaylandDisplay", nullptr, "wayland-0", nullptr, "wayland-0", true},
    {"OtherWaylandDisplay", nullptr, "wayland-0", nullptr, "wayland-1", false},
    {"DisplayDecidesWhenBothSet", ":0", "wayland-0", ":0", "wayland-9", true},
    {"WaylandPathValue", nullptr, "/run/user/1000/wayland-0", nullptr, "/run/user/1000/wayland-0",
     true},
    {"ConsoleIsNotADisplay", nullptr, nullptr, ":0", nullptr, false},
    {"BothConsole", nullptr, nullptr, nullptr, nullptr, true},
};

class WindowSession : public WindowRegistryTest,
                      public ::testing::WithParamInterface<SessionCase> {};

TEST_P(WindowSession, OnlyTheSameDesktopSessionSeesTheWindow) {
    const SessionCase& c = GetParam();
    // Optional, so that the window can be built under the registering environment and outlive the
    // inner scope that sets it.
    std::optional<orv::RegisteredWindow> window;
    {
        orv::test::ScopedEnv display("DISPLAY", c.registerDisplay);
        orv::test::ScopedEnv wayland("WAYLAND_DISPLAY", c.registerWayland);
        window.emplace("QZ-Wake");
        ASSERT_TRUE(window->registered());
    }
    // The registering values are already undone here, so the search runs only under the seeking
    // side's values.
    orv::test::ScopedEnv display("DISPLAY", c.seekDisplay);
    orv::test::ScopedEnv wayland("WAYLAND_DISPLAY", c.seekWayland);
    EXPECT_EQ(FindWindowA(nullptr, "QZ-Wake") != nullptr, c.found);
}

INSTANTIATE_TEST_SUITE_P(WindowRegistry, WindowSession, ::testing::ValuesIn(kSessionCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Where a session's registrations live: the user's runtime folder when it is
// the user's alone, else the user's state folder; never the shared machine
// root, and one machine root's apart from another's.
TEST_F(WindowRegistryTest, RegistrationsLiveInTheUsersOwnFolderNotTheMachineRoot) {
    const fs::path runtime = m_root.path() / "runtime";
    fs::create_directories(runtime);
    // Owner-only access, 0700, is what makes the runtime folder acceptable; the second half of the
    // case loosens it.
    fs::permissions(runtime, fs::perms::owner_all);
    {
        orv::test::ScopedEnv env{"XDG_RUNTIME_DIR", runtime.c_str()};
        orv::RegisteredWindow window("QZ-Wake Link Monitor");
        ASSERT_TRUE(window.registered());
        const fs::path dir = orv::windowRegistryDir();
        // A search backwards from position 0 can match only at the start, so a result of 0 means
        // that the path begins with this folder.
        EXPECT_EQ(dir.string().rfind((runtime / "orvwake" / "windows").string(), 0), 0u)
            << dir;
        EXPECT_EQ(FindWindowA(nullptr, "QZ-Wake Link Monitor"), window.hwnd());
        // The mask leaves out the set-id and sticky bits; the folder must be open to its owner and
        // to nobody else.
        EXPECT_EQ(fs::status(runtime / "orvwake" / "windows").permissions() & fs::perms::all,
                  fs::perms::owner_all);

        // Another machine root (a test's, a build tree's) has registrations of its own.
        const fs::path root = orv::machineRoot();
        orv::setMachineRoot(m_root.path() / "another-machine");
        EXPECT_EQ(FindWindowA(nullptr, "QZ-Wake Link Monitor"), nullptr);
        orv::setMachineRoot(root);
        EXPECT_EQ(FindWindowA(nullptr, "QZ-Wake Link Monitor"), window.hwnd());
    }
    EXPECT_FALSE(fs::exists(m_root.path() / "machine" / "windows"));

    // A runtime folder others may enter is not used: the user's state folder is.
    fs::permissions(runtime, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // The folder is now 0750 and the earlier setting ended with its scope, so the variable is set
    // again for a fresh registration.
    orv::test::ScopedEnv env{"XDG_RUNTIME_DIR", runtime.c_str()};
    orv::RegisteredWindow window("QZ-Wake Link Monitor");
    ASSERT_TRUE(window.registered());
    EXPECT_EQ(orv::windowRegistryDir().string().rfind((m_root.path() / "user").string(), 0), 0u)
        << orv::windowRegistryDir();
    EXPECT_FALSE(fs::exists(m_root.path() / "machine" / "windows"));
}

} // namespace
