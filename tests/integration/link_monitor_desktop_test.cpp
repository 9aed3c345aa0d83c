// QZ-Wake as a user meets it: on an X display with a tray host, its icon
// docks, the right button opens its menu, "Close" takes the icon away and
// writes one byte, and a second copy ends at once. Screenshots are kept in
// the build folder's test-artefacts.
#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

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

bool have(const char* program) {
    return shell(std::string("command -v ") + program + " 2>/dev/null").size() > 0;
}

// A background program, ended (SIGTERM, then waited for) with the object.
class Background {
public:
    explicit Background(std::vector<std::string> argv) {
        std::vector<char*> args;
        for (auto& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        if (posix_spawnp(&m_pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
            m_pid = -1;
    }
    ~Background() { stop(); }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    int stop() {
        if (m_pid <= 0)
            return m_status;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, &m_status, 0);
        m_pid = -1;
        return m_status;
    }
    // The exit status once it has ended by itself, within the bound.
    std::optional<int> exitWithin(std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }
    bool running() const { return m_pid > 0 && kill(m_pid, 0) == 0; }

private:
    pid_t m_pid = -1;
    int m_status = 0;
};

// Waits until a condition holds, within a generous bound.
template <typename Condition> bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

struct Geometry {
    int x, y, width, height;
};

// Where the tray shows QZ-Wake's icon window, if it does.
std::optional<Geometry> dockedIcon() {
    const std::string tree = shell("xwininfo -root -tree 2>/dev/null");
    static const std::regex line(
        R"re("QZ-Wake": \("QZ-Wake" "QZ-Wake"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))re");
    std::smatch match;
    if (!std::regex_search(tree, match, line))
        return std::nullopt;
    return Geometry{std::stoi(match[3]), std::stoi(match[4]), std::stoi(match[1]),
                    std::stoi(match[2])};
}

std::string showIconBytes() {
    const auto run =
        orv::test::runProgram("orvreg", {"export", "HKLM\\Software\\OrvWake", "/dev/stdout"});
    std::smatch match;
    static const std::regex value(R"re("ShowIcon"=([^\n]*))re");
    return std::regex_search(run.out, match, value) ? match[1].str() : "";
}

class LinkMonitorDesktop : public testing::Test {
protected:
    orv::test::TempRoot root;
    std::filesystem::path artefacts = std::filesystem::path(ORV_BIN_DIR) / ".." / "test-artefacts";

    void SetUp() override {
        for (const char* program : {"Xvfb", "trayer", "xdotool", "xwininfo"}) {
            if (have(program))
                continue;
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
                FAIL() << program << " is missing (scripts/packages.txt lists it)";
            GTEST_SKIP() << program << " is missing";
        }
        std::filesystem::create_directories(artefacts);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"install", "wlan0", "lo"},
              std::vector<std::string>{"settings"}}) {
            const auto run = orv::test::runProgram("orvdev", args);
            ASSERT_EQ(run.exitCode, 0) << run.err;
        }
        std::string xdg = (root.path() / "runtime").string();
        std::filesystem::create_directories(xdg);
        std::filesystem::permissions(xdg, std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }

    void screenshot(const std::string& name, const Geometry& area) {
        orv::test::runProgram("screenshot", {(artefacts / name).string(), std::to_string(area.x),
                                             std::to_string(area.y), std::to_string(area.width),
                                             std::to_string(area.height)});
    }
};

TEST_F(LinkMonitorDesktop, IconMenuCloseAndASecondCopy) {
    // A display of its own: Xvfb picks a free number and writes it to a pipe.
    int displayPipe[2];
    ASSERT_EQ(pipe(displayPipe), 0);
    Background xvfb({"Xvfb", "-displayfd", std::to_string(displayPipe[1]), "-screen", "0",
                     "800x600x24", "-nolisten", "tcp"});
    close(displayPipe[1]);
    char number[16] = {};
    ASSERT_GT(read(displayPipe[0], number, sizeof number - 1), 0) << "Xvfb did not start";
    close(displayPipe[0]);
    const std::string display = ":" + std::to_string(std::atoi(number));
    setenv("DISPLAY", display.c_str(), 1);

    Background tray({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                     "--height", "32", "--transparent", "false", "--tint", "0xdddddd"});
    ASSERT_TRUE(eventually(
        [] { return shell("xwininfo -root -tree").find("\"trayer\"") != std::string::npos; }));
    Background monitor({std::string(ORV_BIN_DIR) + "/QZ-Wake"});

    std::optional<Geometry> icon;
    ASSERT_TRUE(eventually([&] { return (icon = dockedIcon()).has_value(); }))
        << "the icon never docked in the tray";
    std::this_thread::sleep_for(1s); // the first picture is drawn
    const Geometry trayArea{600, 0, 200, 40};
    screenshot("link-monitor-tray.png", trayArea);

    // A second copy finds the first and ends at once, with failure status.
    Background second({std::string(ORV_BIN_DIR) + "/QZ-Wake"});
    EXPECT_EQ(second.exitWithin(20s), 1);
    EXPECT_TRUE(monitor.running());

    // The right button opens the menu at the cursor; its first item is Close.
    const int cx = icon->x + icon->width / 2;
    const int cy = icon->y + icon->height / 2;
    shell("xdotool mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click 3");
    std::this_thread::sleep_for(1s); // the menu shows
    screenshot("link-monitor-menu.png", {400, 0, 400, 150});
    shell("xdotool key Down Return");

    EXPECT_TRUE(eventually([] { return showIconBytes() == "hex(1):30"; }))
        << "Close writes ShowIcon as the single byte 0; it holds " << showIconBytes();
    EXPECT_TRUE(eventually([] { return !dockedIcon(); })) << "the icon stayed in the tray";
    screenshot("link-monitor-closed.png", trayArea);
    EXPECT_TRUE(monitor.running()) << "Close leaves the program running";

    // Ending it from outside is a clean exit.
    const int status = monitor.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
