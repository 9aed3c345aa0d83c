// Desktop tests: an X display of the test's own (Xvfb) with a tray host
// (trayer), programs run in the background, and screenshots kept as test
// artefacts in the build folder.
#pragma once

#include "tests/support/eventually.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orv::test {

// The output of a shell command line (for the X tools the tests drive).
std::string shell(const std::string& command);

// A background program, ended (SIGTERM, then waited for) with the object.
class Background {
public:
    explicit Background(std::vector<std::string> argv);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // Ends it; the wait status.
    int stop();
    // The exit code once it has ended by itself within the bound.
    std::optional<int> exitWithin(std::chrono::milliseconds bound);
    bool running() const;
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_status = 0;
};

struct Geometry {
    int x, y, width, height;
};

class DesktopSession {
public:
    // Null, with the reason in why, when Xvfb or the tray cannot be had. Sets
    // DISPLAY, XDG_RUNTIME_DIR and QT_QPA_PLATFORM for the programs started later.
    static std::unique_ptr<DesktopSession> start(const std::filesystem::path& runtimeDir,
                                                 std::string& why);
    ~DesktopSession();

    // Where the tray shows the window of `program`'s icon, if it does.
    std::optional<Geometry> dockedIcon(const std::string& program) const;
    // The windows of `program` visible now (its docked icon, a menu...), by id.
    std::set<std::string> visibleWindows(const std::string& program) const;
    // The X window tree, for a failure message.
    std::string windowTree() const;
    // Saves part of the screen under the build's test-artefacts folder.
    void screenshot(const std::string& name, const Geometry& area) const;

private:
    DesktopSession() = default;
    std::unique_ptr<Background> m_xvfb;
    std::unique_ptr<Background> m_tray;
};

// Why desktop tests cannot run here (a tool is missing), or empty. With
// CI=true the caller fails instead of skipping.
std::string desktopToolsMissing();

// Skips the running test with the reason; with CI=true, where every test
// must run, fails it instead. The caller returns when the test IsSkipped()
// or HasFatalFailure().
void skipOrFail(const std::string& why);

// For a desktop test's SetUp: the session under runtimeDir, started; or
// nothing, the test then skipped because a desktop tool is missing (failed
// instead with CI=true) or failed because the session did not start.
std::unique_ptr<DesktopSession> startDesktopForTest(const std::filesystem::path& runtimeDir);

// Where screenshots are kept: the build's test-artefacts folder.
std::filesystem::path artefactPath(const std::string& name);

// The id of a visible top-level window with exactly this title; empty when there is none.
std::string windowTitled(const std::string& title);
// Where a window stands on the screen, and its size.
std::optional<Geometry> windowGeometry(const std::string& id);
// The window with this title once it is mapped and two looks agree on its
// geometry (it stands still), within the usual bound.
std::optional<Geometry> settledWindow(const std::string& title);

// Moves the mouse to the point and clicks the left button `times` times.
void click(int x, int y, int times = 1);

} // namespace orv::test
