// QZ-Wake as a user meets it: on an X display with a tray host, its icon
// docks, the right button opens its menu, "Close" takes the icon away and
// writes one byte, and a second copy ends at once. Screenshots are kept in
// the build folder's test-artefacts.
#include "tests/support/adapter_on_desktop.h"
#include "tests/support/desktop_session.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using orv::test::Background;
using orv::test::eventually;
using orv::test::shell;

std::string showIconData() {
    const auto run =
        orv::test::runProgram("orvreg", {"export", "HKLM\\Software\\OrvWake", "/dev/stdout", "/a"});
    std::smatch match;
    static const std::regex value(R"re("ShowIcon"=([^\r\n]*))re");
    return std::regex_search(run.out, match, value) ? match[1].str() : "";
}

class LinkMonitorDesktop : public orv::test::AdapterOnDesktop {
protected:
    void SetUp() override {
        AdapterOnDesktop::SetUp();
        if (!desktop)
            return;
        orvdev({"settings"});
    }
};

TEST_F(LinkMonitorDesktop, IconMenuCloseAndASecondCopy) {
    Background monitor({std::string(ORV_BIN_DIR) + "/QZ-Wake"});
    std::optional<orv::test::Geometry> icon;
    ASSERT_TRUE(eventually([&] { return (icon = desktop->dockedIcon("QZ-Wake")).has_value(); }))
        << "the icon never docked in the tray";
    // The tray may still be laying itself out: the icon is where it stays
    // once two looks half a second apart agree, and its first picture is drawn.
    ASSERT_TRUE(eventually([&] {
        std::this_thread::sleep_for(500ms);
        const auto settled = desktop->dockedIcon("QZ-Wake");
        const bool still = settled && icon && settled->x == icon->x && settled->y == icon->y;
        icon = settled;
        return still;
    })) << "the icon never settled in the tray";
    const orv::test::Geometry trayArea{600, 0, 200, 40};
    desktop->screenshot("link-monitor-tray.png", trayArea);

    // A second copy finds the first and ends at once, with failure status.
    Background second({std::string(ORV_BIN_DIR) + "/QZ-Wake"});
    EXPECT_EQ(second.exitWithin(orv::test::scaled(20s)), 1);
    EXPECT_TRUE(monitor.running());

    // The right button opens the menu at the cursor; its first item is Close.
    // The menu is a window of the program's that was not there before.
    const std::set<std::string> before = desktop->visibleWindows("QZ-Wake");
    const auto menuShown = [&] {
        const std::set<std::string> now = desktop->visibleWindows("QZ-Wake");
        return std::any_of(now.begin(), now.end(),
                           [&](const std::string& id) { return !before.count(id); });
    };
    bool shown = false;
    for (int click = 0; click < 3 && !shown; ++click) {
        if (const auto now = desktop->dockedIcon("QZ-Wake"))
            icon = now;
        shell("xdotool mousemove --sync " + std::to_string(icon->x + icon->width / 2) + " " +
              std::to_string(icon->y + icon->height / 2) + " click 3");
        for (auto until = std::chrono::steady_clock::now() + orv::test::scaled(3s);
             !shown && std::chrono::steady_clock::now() < until;) {
            shown = menuShown();
            std::this_thread::sleep_for(100ms);
        }
    }
    if (!shown)
        desktop->screenshot("link-monitor-no-menu.png", {0, 0, 800, 600});
    ASSERT_TRUE(shown) << "the right button opened no menu; icon at " << icon->x << "," << icon->y
                       << "; windows:\n"
                       << desktop->windowTree();
    std::this_thread::sleep_for(300ms); // the menu takes the keyboard
    desktop->screenshot("link-monitor-menu.png", {400, 0, 400, 150});
    shell("xdotool key Down Return");

    EXPECT_TRUE(eventually([] { return showIconData() == "hex(1):30"; }))
        << "Close writes ShowIcon as the single byte 0; it holds " << showIconData();
    EXPECT_TRUE(eventually([&] { return !desktop->dockedIcon("QZ-Wake"); }))
        << "the icon stayed in the tray";
    desktop->screenshot("link-monitor-closed.png", trayArea);
    EXPECT_TRUE(monitor.running()) << "Close leaves the program running";

    // Ending it from outside is a clean exit.
    const int status = monitor.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
