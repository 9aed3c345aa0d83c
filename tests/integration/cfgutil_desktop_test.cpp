// QZwAdvCfg as a user meets it, on an X display of the test's own: the
// window comes up in the face's shape (the desktop shows through outside the
// mask), a click on a face button switches the page, the face drags the
// window, Exit ends it, unplugging the adapter closes it, and without an
// adapter it ends at once showing nothing. End to end with the office
// scenario: the user configures the WEP network from the survey, the adapter
// associates, the status page and graphs show it, the profile is stored, and
// the Advanced page takes QZ-Wake's icon out of the tray. Screenshots are kept
// in the build folder's test-artefacts.
#include "orvlib/virtual_adapter.h"
#include "tests/support/adapter_on_desktop.h"
#include "tests/support/connect_dialog_screen.h"
#include "tests/support/desktop_session.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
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
using orv::test::windowGeometry;
using orv::test::windowTitled;

// The utility's window title.
constexpr const char* kTitle = "OrwAdvCfg";

class UtilityDesktop : public orv::test::AdapterOnDesktop {
protected:
    void SetUp() override {
        AdapterOnDesktop::SetUp();
        if (!desktop)
            return;
        orvdev({"scenario", scenarioFile("office.reg")});
    }

    QImage screenshot(const std::string& name, const Geometry& area) const {
        return orv::test::keptScreenshot(*desktop, name, area);
    }

    static std::unique_ptr<Background> startUtility() {
        return std::make_unique<Background>(
            std::vector<std::string>{std::string(ORV_BIN_DIR) + "/QZwAdvCfg"});
    }

    static void type(const std::string& text) {
        shell("xdotool type --delay 30 '" + text + "'");
    }
};

TEST_F(UtilityDesktop, ShapedWindowSwitchesPagesDragsAndEndsOnExit) {
    const Geometry screen{0, 0, 800, 600};
    const QImage before = screenshot("utility-desktop-before.png", screen);
    ASSERT_FALSE(before.isNull());

    auto utility = startUtility();
    const auto window = settledWindow(kTitle);
    ASSERT_TRUE(window) << desktop->windowTree();
    const std::string id = windowTitled(kTitle);
    EXPECT_EQ(window->width, 346);
    EXPECT_EQ(window->height, 440);
    std::this_thread::sleep_for(500ms); // the first paint
    const Geometry area{window->x, window->y, window->width, window->height};
    const QImage config = screenshot("utility-config.png", area);
    ASSERT_FALSE(config.isNull());

    // Outside the mask (the rounded corners) the desktop shows through;
    // inside, the face.
    const auto desktopAt = [&](int x, int y) { return before.pixel(window->x + x, window->y + y); };
    EXPECT_EQ(config.pixel(0, 0), desktopAt(0, 0));
    EXPECT_EQ(config.pixel(345, 439), desktopAt(345, 439));
    EXPECT_EQ(config.pixel(0, 439), desktopAt(0, 439));

    // The Status face button shows the status list in the page area.
    click(window->x + 34, window->y + 156);
    std::this_thread::sleep_for(500ms);
    const QImage status = screenshot("utility-status.png", area);
    EXPECT_NE(status.copy(71, 37, 266, 298), config.copy(71, 37, 266, 298));
    click(window->x + 34, window->y + 196);
    std::this_thread::sleep_for(500ms);
    const QImage statistics = screenshot("utility-statistics.png", area);
    EXPECT_NE(statistics.copy(71, 37, 266, 298), status.copy(71, 37, 266, 298));
    click(window->x + 34, window->y + 116);
    std::this_thread::sleep_for(500ms);
    screenshot("utility-advanced.png", area);
    click(window->x + 34, window->y + 236);
    std::this_thread::sleep_for(500ms);
    screenshot("utility-about.png", area);

    // A drag on the face moves the window.
    shell("xdotool mousemove --sync " + std::to_string(window->x + 200) + " " +
          std::to_string(window->y + 425) + " mousedown 1");
    for (int step = 1; step <= 5; ++step)
        shell("xdotool mousemove --sync " + std::to_string(window->x + 200 - 10 * step) + " " +
              std::to_string(window->y + 425 - 6 * step));
    shell("xdotool mouseup 1");
    const bool moved = eventually([&] {
        const auto now = windowGeometry(id);
        return now && now->x == window->x - 50 && now->y == window->y - 30;
    });
    EXPECT_TRUE(moved) << "window at " << windowGeometry(id).value_or(Geometry{}).x << ","
                       << windowGeometry(id).value_or(Geometry{}).y;
    const auto movedTo = windowGeometry(id).value_or(*window);
    screenshot("utility-desktop-moved.png", screen);

    // Exit ends the program.
    click(movedTo.x + 34, movedTo.y + 276);
    EXPECT_EQ(utility->exitWithin(orv::test::scaled(10s)), std::optional<int>(0));
}

TEST_F(UtilityDesktop, ConfiguresTheWepNetworkFromTheSurveyAndHidesTheTrayIcon) {
    orvdev({"settings"}); // ShowIcon = "1"
    Background monitor({std::string(ORV_BIN_DIR) + "/QZ-Wake"});
    ASSERT_TRUE(eventually([&] { return desktop->dockedIcon("QZ-Wake").has_value(); }))
        << desktop->windowTree();

    auto utility = startUtility();
    const auto window = settledWindow(kTitle);
    ASSERT_TRUE(window) << desktop->windowTree();
    const Geometry area{window->x, window->y, window->width, window->height};
    const auto at = [&](int x, int y) { click(window->x + x, window->y + y); };

    // The survey lists the networks (it listens for up to three seconds).
    std::this_thread::sleep_for(orv::test::scaled(5s));
    screenshot("utility-e2e-survey.png", area);

    // The first network, then the WEP one by typing its name; Configure.
    at(120, 91);
    type("OrvSecure");
    at(295, 100);
    std::string dialog;
    ASSERT_TRUE(eventually([&] { return !(dialog = windowTitled("Wireless network properties")).empty(); }))
        << desktop->windowTree();
    const auto properties = windowGeometry(dialog);
    ASSERT_TRUE(properties);
    // The key and its confirmation (the boxes at 88,94 and 88,111 in dialog units).
    click(properties->x + 222, properties->y + 163);
    type("0102030405");
    click(properties->x + 222, properties->y + 191);
    type("0102030405");
    screenshot("utility-e2e-properties.png",
               {properties->x, properties->y, properties->width, properties->height});
    shell("xdotool key Return");
    ASSERT_TRUE(eventually([&] { return windowTitled("Wireless network properties").empty(); }));

    // The adapter associates with it.
    const auto adapter = orv::vadapter::VirtualAdapter::firstPresent();
    ASSERT_TRUE(adapter);
    EXPECT_TRUE(eventually([&] {
        const auto link = adapter->link();
        return link.state == orv::vadapter::LinkState::Associated && link.ssid == "OrvSecure";
    }));

    // The profile is stored as the default one, with the key in all four slots.
    const auto query = orv::test::runProgram(
        "orvreg", {"query", "HKLM\\" + adapter->driverKeyPath(), "/v", "Profile0"});
    std::string expected = "5461766F01"; // "Tavo", the last marker
    expected += "4F7276536563757265" + std::string(54, '0'); // "OrvSecure", its field and the filler
    expected += "0902" "0000" "0500050005000500";      // WEP, infrastructure, default; key 1
    for (int slot = 0; slot < 4; ++slot)
        expected += "0102030405" + std::string(22, '0');
    EXPECT_NE(query.out.find("REG_BINARY    " + expected), std::string::npos) << query.out;

    // The status page shows the association, and the graphs move.
    at(34, 156);
    std::this_thread::sleep_for(1s);
    const QImage status = screenshot("utility-e2e-status.png", area);
    std::this_thread::sleep_for(1s);
    const QImage later = screenshot("utility-e2e-status-later.png", area);
    EXPECT_NE(status.copy(135, 349, 188, 52), later.copy(135, 349, 188, 52));

    // "Show icon in system tray" off on the Advanced page: QZ-Wake's icon goes.
    at(34, 116);
    std::this_thread::sleep_for(500ms);
    at(105, 178);
    std::this_thread::sleep_for(500ms);
    screenshot("utility-e2e-advanced.png", area);
    EXPECT_TRUE(eventually([&] { return !desktop->dockedIcon("QZ-Wake").has_value(); }))
        << desktop->windowTree();
    desktop->screenshot("utility-e2e-desktop.png", {0, 0, 800, 600});

    at(34, 276); // Exit
    EXPECT_EQ(utility->exitWithin(orv::test::scaled(10s)), std::optional<int>(0));
}

// A user outside the members' group (not root, not allowed to write the hive,
// not allowed to read the member store that holds the adapter's settings, its
// state and the profiles): the utility shows its pages, what it may not read
// as unknown rather than as defaults (no profiles, the Advanced page's boxes
// partly checked, the status and counters "Unknown"), and a change it tries is
// refused with a message box that says why and how an administrator grants
// the right; afterwards nothing looks changed.
TEST_F(UtilityDesktop, AUserWhoMayOnlyReadSeesThePagesAndIsToldWhenAChangeIsRefused) {
    if (!desktop)
        GTEST_SKIP() << "no X display for the test";
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the utility as another user, which needs root";
    constexpr uid_t kReader = 65534; // nobody
    orvdev({"settings"});             // ShowIcon = "1"
    const auto adapter = orv::vadapter::VirtualAdapter::firstPresent();
    ASSERT_TRUE(adapter);
    // A profile a member stored: "Office", WEP, the default.
    const std::string office = "5461766F01" "4F6666696365" + std::string(60, '0') + "0902" "0000" +
                               "0500050005000500" + std::string(4 * 32, '0');
    const auto stored = orv::test::runProgram(
        "orvreg", {"add", "HKLM\\" + adapter->driverKeyPath(), "/v", "Profile0", "/t",
                   "REG_BINARY", "/d", office, "/f"});
    ASSERT_EQ(stored.exitCode, 0) << stored.err;
    const auto before = orv::test::runProgram("orvreg", {"export", "HKLM\\SYSTEM",
                                                         (root.path() / "before.reg").string()});
    ASSERT_EQ(before.exitCode, 0) << before.err;
    root.denyHiveWrites();

    // The reader's own folders: its user hive and its runtime folder.
    const auto home = root.path() / "reader";
    for (const auto& dir : {home, home / "state", home / "runtime"}) {
        std::filesystem::create_directories(dir);
        ASSERT_EQ(::chown(dir.c_str(), kReader, kReader), 0);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    }
    Background utility({"setpriv", "--reuid=" + std::to_string(kReader),
                        "--regid=" + std::to_string(kReader), "--clear-groups", "env",
                        "HOME=" + home.string(), "ORV_USER_STATE=" + (home / "state").string(),
                        "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
                        std::string(ORV_BIN_DIR) + "/QZwAdvCfg"});
    const auto window = settledWindow(kTitle);
    ASSERT_TRUE(window) << desktop->windowTree();
    const Geometry area{window->x, window->y, window->width, window->height};
    const auto at = [&](int x, int y) { click(window->x + x, window->y + y); };
    std::this_thread::sleep_for(orv::test::scaled(5s)); // the survey
    const QImage config = screenshot("utility-reader-config.png", area);
    // The profile list, empty for this user, tells why when the pointer rests
    // on it (once the window is active: a click on the list's empty space).
    at(200, 240);
    shell("xdotool mousemove --sync " + std::to_string(window->x + 205) + " " +
          std::to_string(window->y + 242));
    std::this_thread::sleep_for(2500ms);
    desktop->screenshot("utility-reader-profiles-why.png", {0, 0, 800, 600});
    shell("xdotool mousemove --sync 700 550");
    std::this_thread::sleep_for(500ms);

    // Configure the WEP network from the survey, as a member would.
    at(120, 91);
    type("OrvSecure");
    at(295, 100);
    std::string dialog;
    ASSERT_TRUE(eventually([&] { return !(dialog = windowTitled("Wireless network properties")).empty(); }))
        << desktop->windowTree();
    const auto properties = windowGeometry(dialog);
    ASSERT_TRUE(properties);
    click(properties->x + 222, properties->y + 163);
    type("0102030405");
    click(properties->x + 222, properties->y + 191);
    type("0102030405");
    shell("xdotool key Return");
    std::string refused;
    ASSERT_TRUE(eventually([&] { return !(refused = windowTitled("Wireless configuration")).empty(); }))
        << "no message box for the refused save\n" << desktop->windowTree();
    const auto box = windowGeometry(refused);
    ASSERT_TRUE(box);
    screenshot("utility-reader-refused-profile.png", {box->x, box->y, box->width, box->height});
    desktop->screenshot("utility-reader-desktop.png", {0, 0, 800, 600});
    shell("xdotool key Return");
    ASSERT_TRUE(eventually([&] { return windowTitled("Wireless configuration").empty(); }));
    // The page still shows what is stored: the profile list and the box.
    std::this_thread::sleep_for(500ms);
    const QImage configAfter = screenshot("utility-reader-config-after.png", area);
    EXPECT_EQ(configAfter.copy(75, 200, 250, 100), config.copy(75, 200, 250, 100))
        << "the stored profiles are no longer shown";
    EXPECT_EQ(configAfter.copy(195, 5, 120, 22), config.copy(195, 5, 120, 22))
        << "the profile box no longer shows the stored default";

    // "Show icon in system tray" on the Advanced page: refused too, and the
    // box stays checked.
    at(34, 116);
    std::this_thread::sleep_for(500ms);
    const QImage advanced = screenshot("utility-reader-advanced.png", area);
    at(105, 178);
    ASSERT_TRUE(eventually([&] { return !(refused = windowTitled("Wireless configuration")).empty(); }))
        << "no message box for the refused setting\n" << desktop->windowTree();
    shell("xdotool key Return");
    ASSERT_TRUE(eventually([&] { return windowTitled("Wireless configuration").empty(); }));
    std::this_thread::sleep_for(500ms);
    const QImage after = screenshot("utility-reader-advanced-after.png", area);
    EXPECT_EQ(after.copy(95, 170, 20, 16), advanced.copy(95, 170, 20, 16))
        << "the check box no longer shows what is stored";

    // The Status and Statistics pages, which say "Unknown" for this user.
    at(34, 157);
    std::this_thread::sleep_for(1500ms); // a tick or two
    screenshot("utility-reader-status.png", area);
    // Resting the pointer on the list tells why.
    shell("xdotool mousemove --sync " + std::to_string(window->x + 200) + " " +
          std::to_string(window->y + 230));
    std::this_thread::sleep_for(2500ms);
    desktop->screenshot("utility-reader-status-why.png", {0, 0, 800, 600});
    at(34, 197);
    std::this_thread::sleep_for(1500ms);
    screenshot("utility-reader-statistics.png", area);

    // Nothing changed in the registry.
    const auto now = orv::test::runProgram("orvreg", {"export", "HKLM\\SYSTEM",
                                                      (root.path() / "after.reg").string()});
    ASSERT_EQ(now.exitCode, 0) << now.err;
    std::ifstream a(root.path() / "before.reg"), b(root.path() / "after.reg");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}),
              std::string(std::istreambuf_iterator<char>(b), {}));
    at(34, 276); // Exit
    EXPECT_EQ(utility.exitWithin(orv::test::scaled(10s)), std::optional<int>(0));
}

TEST_F(UtilityDesktop, UnpluggingTheAdapterClosesTheWindow) {
    auto utility = startUtility();
    ASSERT_TRUE(settledWindow(kTitle)) << desktop->windowTree();
    orvdev({"unplug", "wlan0"});
    EXPECT_EQ(utility->exitWithin(orv::test::scaled(5s)), std::optional<int>(0));
}

TEST_F(UtilityDesktop, WithoutAnAdapterItEndsAtOnceShowingNothing) {
    orvdev({"remove", "wlan0"});
    auto utility = startUtility();
    const auto code = utility->exitWithin(orv::test::scaled(10s));
    ASSERT_TRUE(code.has_value());
    EXPECT_NE(*code, 0);
    EXPECT_TRUE(windowTitled(kTitle).empty());
}

} // namespace
