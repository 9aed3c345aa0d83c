/*
 * Runs a private X desktop for a test and looks at it from outside through command-line tools.
 * Starting a session launches Xvfb, exports its display number to the environment, then launches a
 * tray; later tools inherit that environment, so queries and clicks reach this desktop. Window
 * lookups parse the text those tools print, and a failed tool shows up as empty text, an empty id
 * or no geometry. Background owns each long-running process and ends it on destruction.
 */
#include "tests/support/desktop_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orv::test {

using namespace std::chrono_literals;

// Returns only what the command writes to standard output. Its exit status is dropped, and a pipe
// that cannot be opened gives an empty string. pclose waits for the command, so its effects are
// complete on return.
std::string shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The pointers in args refer to the strings of argv, which live until the spawn has returned. A
// failed spawn leaves m_pid at -1, which the other methods take as no process.
Background::Background(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    if (posix_spawnp(&m_pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        m_pid = -1;
}

Background::~Background() {
    stop();
}

// Blocks until the child has ended. The result is the raw wait status, not an exit code; clearing
// m_pid keeps a second call, such as the destructor's, from signalling a process id that may have
// been reused.
int Background::stop() {
    if (m_pid <= 0)
        return m_status;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, &m_status, 0);
    m_pid = -1;
    return m_status;
}

// Polls without blocking, so the child can outlive the bound and still be stopped later. An exit
// gives its code, death by a signal gives -1, and no value means the bound passed or there was no
// child to wait for.
std::optional<int> Background::exitWithin(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

bool Background::running() const {
    return m_pid > 0 && kill(m_pid, 0) == 0;
}

std::string desktopToolsMissing() {
    for (const char* program : {"Xvfb", "trayer", "xdotool", "xwininfo"})
        if (shell(std::string("command -v ") + program + " 2>/dev/null").empty())
            return std::string(program) + " is missing (scripts/packages.txt lists it)";
    return {};
}

std::unique_ptr<DesktopSession> DesktopSession::start(const std::filesystem::path& runtimeDir,
                                                      std::string& why) {
    std::unique_ptr<DesktopSession> session(new DesktopSession);
    // Xvfb picks a free display number and writes it to a pipe.
    int displayPipe[2];
    if (pipe(displayPipe) != 0) {
        why = "no pipe";
        return nullptr;
    }
    session->m_xvfb = std::make_unique<Background>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(displayPipe[1]), "-screen",
                                 "0", "800x600x24", "-nolisten", "tcp"});
    // With the parent's copy of the write end closed, the read below sees end of file if Xvfb dies
    // before reporting a display, instead of blocking for good.
    close(displayPipe[1]);
    char number[16] = {};
    const bool started = read(displayPipe[0], number, sizeof number - 1) > 0;
    close(displayPipe[0]);
    if (!started) {
        why = "Xvfb did not start";
        return nullptr;
    }
    // Must come before the tray and any xdotool or xwininfo call, which find the display through
    // the environment. Text of "12" and a newline becomes ":12".
    setenv("DISPLAY", (":" + std::to_string(std::atoi(number))).c_str(), 1);
    std::filesystem::create_directories(runtimeDir);
    std::filesystem::permissions(runtimeDir, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // trayer now and then fails to come up under load: it gets three tries.
    for (int attempt = 0; attempt < 3; ++attempt) {
        session->m_tray = std::make_unique<Background>(std::vector<std::string>{
            "trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
            "32", "--transparent", "false", "--tint", "0xdddddd"});
        // Up to 100 looks, 100 ms apart, give each try at least ten seconds.
        for (int i = 0; i < 100; ++i) {
            if (session->windowTree().find("\"trayer\"") != std::string::npos)
                return session;
            std::this_thread::sleep_for(100ms);
        }
        session->m_tray.reset();
    }
    why = "the tray did not come up";
    return nullptr;
}

DesktopSession::~DesktopSession() {
    // The tray is a client of the X server, so it is stopped first.
    m_tray.reset();
    m_xvfb.reset();
}

std::optional<Geometry> DesktopSession::dockedIcon(const std::string& program) const {
    // A docked icon is a window inside the tray's, so deeper in the tree than
    // the program's own top-level windows (a menu, say).
    const std::string tree = windowTree();
    // Eight or more leading spaces select the deeper windows. Groups 1 and 2 are the size, 3 and 4
    // the position on the screen; the offsets within the parent are matched but not kept.
    // "24x24+0+0  +776+4" gives x 776, y 4, width 24, height 24.
    const std::regex line("\n {8,}0x[0-9a-f]+ \"" + program + "\": \\(\"" + program + "\" \"" +
                          program + R"re("\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))re");
    std::smatch match;
    if (!std::regex_search(tree, match, line))
        return std::nullopt;
    return Geometry{std::stoi(match[3]), std::stoi(match[4]), std::stoi(match[1]),
                    std::stoi(match[2])};
}

std::set<std::string> DesktopSession::visibleWindows(const std::string& program) const {
    std::istringstream ids(
        shell("xdotool search --onlyvisible --class '^" + program + "$' 2>/dev/null"));
    std::set<std::string> windows;
    for (std::string id; ids >> id;)
        windows.insert(id);
    return windows;
}

std::string DesktopSession::windowTree() const {
    return shell("xwininfo -root -tree 2>/dev/null");
}

void DesktopSession::screenshot(const std::string& name, const Geometry& area) const {
    const std::filesystem::path path = artefactPath(name);
    std::filesystem::create_directories(path.parent_path());
    shell(std::string(ORV_BIN_DIR) + "/screenshot " + path.string() + " " + std::to_string(area.x) +
          " " + std::to_string(area.y) + " " + std::to_string(area.width) + " " +
          std::to_string(area.height) + " 2>/dev/null");
}

// Both macros return from the enclosing function, so this one must be void, and the caller goes on
// running afterwards.
void skipOrFail(const std::string& why) {
    if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
        FAIL() << why;
    GTEST_SKIP() << why;
}

// Null means the test is already marked skipped or failed; the caller has to return by itself.
std::unique_ptr<DesktopSession> startDesktopForTest(const std::filesystem::path& runtimeDir) {
    std::unique_ptr<DesktopSession> session;
    // The test's own result is set here: the checks need a function of no value.
    [&] {
        if (const std::string missing = desktopToolsMissing(); !missing.empty())
            return skipOrFail(missing);
        std::string why;
        session = DesktopSession::start(runtimeDir, why);
        ASSERT_TRUE(session) << why;
    }();
    return session;
}

std::filesystem::path artefactPath(const std::string& name) {
    return std::filesystem::path(ORV_BIN_DIR).parent_path() / "test-artefacts" / name;
}

std::string windowTitled(const std::string& title) {
    std::istringstream ids(
        shell("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null"));
    std::string id;
    ids >> id;
    return id;
}

std::optional<Geometry> windowGeometry(const std::string& id) {
    const std::string out = shell("xwininfo -id " + id + " 2>/dev/null");
    std::smatch x, y, w, h;
    static const std::regex ax(R"(Absolute upper-left X:\s+(-?\d+))");
    static const std::regex ay(R"(Absolute upper-left Y:\s+(-?\d+))");
    static const std::regex aw(R"(Width:\s+(\d+))");
    static const std::regex ah(R"(Height:\s+(\d+))");
    if (!std::regex_search(out, x, ax) || !std::regex_search(out, y, ay) ||
        !std::regex_search(out, w, aw) || !std::regex_search(out, h, ah))
        return std::nullopt;
    return Geometry{std::stoi(x[1]), std::stoi(y[1]), std::stoi(w[1]), std::stoi(h[1])};
}

// Settled means two successive successful readings agree. A window read at x 0, then 10, then 10
// settles on the third reading; a failed geometry reading clears last, so the comparison starts
// again.
std::optional<Geometry> settledWindow(const std::string& title) {
    std::optional<Geometry> last;
    const bool settled = eventually([&] {
        const std::string id = windowTitled(title);
        if (id.empty())
            return false;
        const auto now = windowGeometry(id);
        const bool same = now && last && now->x == last->x && now->y == last->y &&
                          now->width == last->width && now->height == last->height;
        last = now;
        return same;
    });
    return settled ? last : std::nullopt;
}

void click(int x, int y, int times) {
    shell("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) +
          " click --repeat " + std::to_string(times) + " --delay 120 1");
}

} // namespace orv::test
