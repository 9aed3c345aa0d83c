// The connect applet as a user meets it, on an X display of the test's own:
// the control-panel host orvcpl shows the applet; a double click opens the
// connect dialog; the user clicks the WEP network OrvSecure, types its key
// twice and connects; the virtual adapter associates and the network is the
// stored default profile, which the configuration utility then shows. A
// second double click and Advanced start the utility, and orvcpl waits until
// it ends. Screenshots are kept in the build folder's test-artefacts.
#include "tests/support/adapter_on_desktop.h"
#include "tests/support/connect_dialog_screen.h"
#include "tests/support/desktop_session.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"

#include <QImage>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using orv::test::Background;
using orv::test::click;
using orv::test::eventually;
using orv::test::Geometry;
using orv::test::settledWindow;
using orv::test::shell;
using orv::test::windowTitled;

class AppletDesktop : public orv::test::AdapterOnDesktop {
protected:
    std::filesystem::path hostLog = root.path() / "orvcpl.log";

    void SetUp() override {
        AdapterOnDesktop::SetUp();
        if (!desktop)
            return;
        orvdev({"scenario", scenarioFile("office.reg")});
        orvdev({"settings"}); // AdvCfgPath: QZwAdvCfg beside orvdev
    }

    QImage screenshot(const std::string& name, const Geometry& area) const {
        return orv::test::keptScreenshot(*desktop, name, area);
    }

    // orvcpl with its traces in the host log.
    std::unique_ptr<Background> startHost() const {
        return std::make_unique<Background>(
            std::vector<std::string>{"sh", "-c", "exec \"$0\" -v 2>\"$1\"",
                                     std::string(ORV_BIN_DIR) + "/orvcpl", hostLog.string()});
    }

    int hostLines(const std::string& text) const {
        std::ifstream in(hostLog);
        int count = 0;
        for (std::string line; std::getline(in, line);)
            count += line.find(text) != std::string::npos;
        return count;
    }

    static std::pair<int, int> at(const Geometry& dialog, double x, double y) {
        return orv::test::connectDialogPoint(dialog, x, y);
    }

    void clickAt(const Geometry& dialog, double x, double y, int times = 1) const {
        const auto [px, py] = at(dialog, x, y);
        click(px, py, times);
    }

    bool listFilled(const Geometry& dialog) const {
        return orv::test::connectListFilled(*desktop, dialog, "applet-list.png");
    }

    // Opens the dialog from the host window and waits for its survey.
    std::optional<Geometry> openDialog(const Geometry& host, const std::string& shot) {
        click(host.x + 62, host.y + 40, 2); // the applet's icon, first in the grid
        const auto dialog = settledWindow("Connect to Wireless Network");
        if (!dialog)
            return std::nullopt;
        if (!eventually([&] { return listFilled(*dialog); }))
            return std::nullopt;
        screenshot(shot, *dialog);
        return dialog;
    }
};

TEST_F(AppletDesktop, ConnectsToTheWepNetworkAndHandsOverToTheUtility) {
    auto host = startHost();
    const auto panel = settledWindow("Control Panel");
    ASSERT_TRUE(panel) << desktop->windowTree();
    std::this_thread::sleep_for(300ms); // the first paint
    screenshot("applet-control-panel.png", *panel);

    // A double click on the applet opens the dialog, which lists the survey.
    const auto dialog = openDialog(*panel, "applet-dialog-surveyed.png");
    ASSERT_TRUE(dialog) << desktop->windowTree();

    // OrvSecure is the fourth network: one turn of the wheel brings it to the top.
    const auto [listX, listY] = at(*dialog, 7 + 110, 44 + 17);
    shell("xdotool mousemove --sync " + std::to_string(listX) + " " + std::to_string(listY) +
          " click 5");
    std::this_thread::sleep_for(300ms);
    const auto [rowX, rowY] = at(*dialog, 40, 44);
    click(rowX, rowY + 9);
    std::this_thread::sleep_for(300ms);
    screenshot("applet-dialog-secure-selected.png", *dialog);

    // The key, twice; then Connect.
    clickAt(*dialog, 82 + 72, 105 + 6);
    shell("xdotool type --delay 40 0102030405");
    clickAt(*dialog, 82 + 72, 121 + 6);
    shell("xdotool type --delay 40 0102030405");
    std::this_thread::sleep_for(200ms);
    screenshot("applet-dialog-key-typed.png", *dialog);
    clickAt(*dialog, 121 + 25, 174 + 7);
    ASSERT_TRUE(eventually([] { return windowTitled("Connect to Wireless Network").empty(); }))
        << "the dialog stays open";
    EXPECT_TRUE(eventually([&] { return hostLines("CPL_DBLCLK returned") == 1; }));

    // The adapter joins OrvSecure, and the network is the stored default profile.
    const bool associated = eventually([] {
        const auto link = orv::test::runProgram("orvlib_probe", {"link"});
        return link.out.find("state=1\n") != std::string::npos &&
               link.out.find("ssid=OrvSecure\n") != std::string::npos;
    });
    EXPECT_TRUE(associated) << orv::test::runProgram("orvlib_probe", {"link"}).out;
    const auto stored =
        orv::test::runProgram("orvreg", {"query",
                                         "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\"
                                         "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0000",
                                         "/v", "Profile0"});
    // "Tavo", last, "OrvSecure", flags 0x020D (WEP, automatic switching,
    // access point, default), key index 0, four keys of 5 bytes.
    EXPECT_NE(stored.out.find("5461766F014F72765365637572650000"), std::string::npos) << stored.out;
    EXPECT_NE(stored.out.find("0D02000005000500050005000102030405"), std::string::npos)
        << stored.out;

    // The configuration utility shows it in its profile box.
    {
        Background utility({std::string(ORV_BIN_DIR) + "/QZwAdvCfg"});
        const auto window = settledWindow("OrwAdvCfg");
        ASSERT_TRUE(window) << desktop->windowTree();
        std::this_thread::sleep_for(1500ms); // its first refresh fills the page
        screenshot("applet-utility-profile.png", *window);
    }

    // A second double click, and Advanced: the utility starts and the host waits for it.
    const auto again = openDialog(*panel, "applet-dialog-again.png");
    ASSERT_TRUE(again) << desktop->windowTree();
    clickAt(*again, 7 + 25, 174 + 7);
    const auto utility = settledWindow("OrwAdvCfg");
    ASSERT_TRUE(utility) << desktop->windowTree();
    EXPECT_TRUE(windowTitled("Connect to Wireless Network").empty());
    std::this_thread::sleep_for(1s);
    screenshot("applet-advanced-utility.png", {0, 0, 800, 600});
    EXPECT_EQ(hostLines("CPL_DBLCLK returned"), 1) << "orvcpl waits while the utility runs";
    // Exit on the utility's face ends it; then the double click returns.
    click(utility->x + 34, utility->y + 276);
    EXPECT_TRUE(eventually([] { return windowTitled("OrwAdvCfg").empty(); }));
    EXPECT_TRUE(eventually([&] { return hostLines("CPL_DBLCLK returned") == 2; }));

    // Closing the host lets the applet go.
    host->stop();
    EXPECT_EQ(hostLines("sending CPL_STOP"), 1);
    EXPECT_EQ(hostLines("sending CPL_EXIT"), 1);
}

TEST_F(AppletDesktop, RemovingTheAdapterClosesTheDialog) {
    auto host = startHost();
    const auto panel = settledWindow("Control Panel");
    ASSERT_TRUE(panel) << desktop->windowTree();
    const auto dialog = openDialog(*panel, "applet-dialog-before-removal.png");
    ASSERT_TRUE(dialog) << desktop->windowTree();
    orvdev({"unplug", "wlan0"});
    EXPECT_TRUE(eventually([] { return windowTitled("Connect to Wireless Network").empty(); }, 5s));
    EXPECT_TRUE(eventually([&] { return hostLines("CPL_DBLCLK returned") == 1; }));
}

} // namespace
