// The configuration utility and the connect applet on one desktop, as a user
// meets them, on an X display of the test's own. The utility stays open all
// along while the applet connects: the utility's profile list and box show
// what the applet stored, a network then configured in the utility is stored
// beside the applet's (not over it), and a later save from the still-open
// utility (Set Default) keeps the profile the applet stored after the utility
// had loaded. The stored values carry the bytes each program gives them.
// Screenshots are kept in the build folder's test-artefacts.
#include "tests/support/adapter_on_desktop.h"
#include "tests/support/connect_dialog_screen.h"
#include "tests/support/desktop_session.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"

#include <QImage>

#include <gtest/gtest.h>

#include <optional>
#include <string>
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

constexpr const char* kUtilityTitle = "OrwAdvCfg";
constexpr const char* kConnectTitle = "Connect to Wireless Network";
constexpr const char* kDriverKey = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\"
                                   "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0000";

// Places on the utility's window, in its pixels: the profile box, the page's
// first network row, Configure, the profile list's first row, Set Default.
const Geometry kProfileBox{195, 6, 117, 22};
const Geometry kProfileListArea{84, 205, 238, 58};
constexpr int kNetworkRow[] = {120, 91};
constexpr int kConfigure[] = {295, 100};
constexpr int kFirstProfileRow[] = {130, 212};
constexpr int kSetDefault[] = {272, 284};

// The hex text of a stored value: "Tavo", the last marker, the SSID field
// and filler (36 bytes), flags, key index 0, and the key (or none) in all
// four slots with its length.
std::string StoredHex(const std::string& ssid, bool last, const char* flags,
                      const std::string& keyHex) {
    std::string hex = std::string("5461766F") + (last ? "01" : "00");
    for (unsigned char c : ssid) {
        static const char* digits = "0123456789ABCDEF";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    hex += std::string(2 * (36 - ssid.size()), '0');
    hex += flags;
    hex += "0000";
    const std::size_t keyBytes = keyHex.size() / 2;
    for (int k = 0; k < 4; ++k)
        hex += keyBytes == 5 ? "0500" : "0000";
    for (int k = 0; k < 4; ++k)
        hex += keyHex + std::string(2 * (16 - keyBytes), '0');
    return hex;
}

class SharedProfilesDesktop : public orv::test::AdapterOnDesktop {
protected:
    void SetUp() override {
        AdapterOnDesktop::SetUp();
        if (!desktop)
            return;
        orvdev({"scenario", scenarioFile("office.reg")});
        orvdev({"settings"});
    }

    QImage screenshot(const std::string& name, const Geometry& area) const {
        return orv::test::keptScreenshot(*desktop, name, area);
    }

    // The value ProfileN as orvreg shows it (hex digits), or empty.
    static std::string storedValue(int index) {
        const auto query = orv::test::runProgram(
            "orvreg", {"query", kDriverKey, "/v", "Profile" + std::to_string(index)});
        const std::string marker = "REG_BINARY    ";
        const auto at = query.out.find(marker);
        if (at == std::string::npos)
            return {};
        const auto begin = at + marker.size();
        return query.out.substr(begin, query.out.find_first_of("\r\n", begin) - begin);
    }

    static std::pair<int, int> at(const Geometry& dialog, double x, double y) {
        return orv::test::connectDialogPoint(dialog, x, y);
    }

    void clickAt(const Geometry& dialog, double x, double y) const {
        const auto [px, py] = at(dialog, x, y);
        click(px, py);
    }

    bool listFilled(const Geometry& dialog) const {
        return orv::test::connectListFilled(*desktop, dialog, "shared-applet-list.png");
    }

    // The applet from the control-panel host: a double click on its icon;
    // with a key, the WEP network OrvSecure chosen with the mouse (the fourth
    // row: one turn of the wheel brings it to the top) and the key typed
    // twice; without, the first row clicked and the open network's name
    // typed in the list. Then Connect; true once the dialog has gone.
    bool connectWithApplet(const Geometry& panel, const std::string& ssid, const std::string& key,
                           const std::string& shot) {
        click(panel.x + 62, panel.y + 40, 2);
        const auto dialog = settledWindow(kConnectTitle);
        if (!dialog || !eventually([&] { return listFilled(*dialog); }))
            return false;
        const auto [rowX, rowY] = at(*dialog, 40, 44);
        if (!key.empty()) {
            const auto [listX, listY] = at(*dialog, 7 + 110, 44 + 17);
            shell("xdotool mousemove --sync " + std::to_string(listX) + " " +
                  std::to_string(listY) + " click 5");
            std::this_thread::sleep_for(300ms);
            click(rowX, rowY + 9);
        } else {
            click(rowX, rowY + 9);
            shell("xdotool type --delay 40 '" + ssid + "'");
        }
        std::this_thread::sleep_for(300ms);
        screenshot(shot + "-chosen.png", *dialog);
        if (!key.empty()) {
            clickAt(*dialog, 82 + 72, 105 + 6);
            shell("xdotool type --delay 40 " + key);
            clickAt(*dialog, 82 + 72, 121 + 6);
            shell("xdotool type --delay 40 " + key);
            std::this_thread::sleep_for(200ms);
            screenshot(shot + "-typed.png", *dialog);
        }
        clickAt(*dialog, 121 + 25, 174 + 7);
        return eventually([] { return windowTitled(kConnectTitle).empty(); });
    }
};

TEST_F(SharedProfilesDesktop, TheOpenUtilityAndTheAppletKeepEachOthersProfiles) {
    // The control panel first, then the utility beside it, left open all along.
    Background host({std::string(ORV_BIN_DIR) + "/orvcpl"});
    const auto panel = settledWindow("Control Panel");
    ASSERT_TRUE(panel) << desktop->windowTree();
    Background utility({std::string(ORV_BIN_DIR) + "/QZwAdvCfg"});
    const auto opened = settledWindow(kUtilityTitle);
    ASSERT_TRUE(opened) << desktop->windowTree();
    // Out of the control panel's way, at the right of the screen.
    const std::string id = windowTitled(kUtilityTitle);
    shell("xdotool windowmove --sync " + id + " 440 100");
    ASSERT_TRUE(eventually([&] {
        const auto now = windowGeometry(id);
        return now && now->x == 440 && now->y == 100;
    })) << desktop->windowTree();
    const Geometry window = *windowGeometry(id);
    const auto onUtility = [&](const int (&point)[2]) {
        click(window.x + point[0], window.y + point[1]);
    };
    std::this_thread::sleep_for(orv::test::scaled(5s)); // its survey
    const QImage empty = screenshot("shared-1-utility-empty.png", window);
    desktop->screenshot("shared-1-desktop.png", {0, 0, 800, 600});

    // 1. The applet connects to OrvSecure: stored as the default profile.
    ASSERT_TRUE(connectWithApplet(*panel, "OrvSecure", "0102030405", "shared-2-applet-secure"))
        << desktop->windowTree();
    const std::string secureKey = "0102030405";
    EXPECT_EQ(storedValue(0), StoredHex("OrvSecure", true, "0D02", secureKey));
    // The open utility shows it within a refresh, in its list and its box.
    std::this_thread::sleep_for(1s);
    const QImage seen = screenshot("shared-3-utility-sees-the-applets-profile.png", window);
    EXPECT_NE(seen.copy(kProfileBox.x, kProfileBox.y, kProfileBox.width, kProfileBox.height),
              empty.copy(kProfileBox.x, kProfileBox.y, kProfileBox.width, kProfileBox.height));
    EXPECT_NE(seen.copy(kProfileListArea.x, kProfileListArea.y, kProfileListArea.width,
                        kProfileListArea.height),
              empty.copy(kProfileListArea.x, kProfileListArea.y, kProfileListArea.width,
                         kProfileListArea.height));

    // 2. Back in the utility, Configure the open network OrvGuest: stored
    // beside OrvSecure, which keeps its key.
    onUtility(kNetworkRow);
    shell("xdotool type --delay 40 OrvGuest");
    onUtility(kConfigure);
    std::string properties;
    ASSERT_TRUE(eventually(
        [&] { return !(properties = windowTitled("Wireless network properties")).empty(); }))
        << desktop->windowTree();
    if (const auto dialog = windowGeometry(properties))
        screenshot("shared-4-utility-configures-guest.png", *dialog);
    shell("xdotool key Return");
    ASSERT_TRUE(eventually([] { return windowTitled("Wireless network properties").empty(); }));
    EXPECT_TRUE(eventually([&] { return !storedValue(1).empty(); }));
    EXPECT_EQ(storedValue(0), StoredHex("OrvSecure", false, "0D00", secureKey));
    EXPECT_EQ(storedValue(1), StoredHex("OrvGuest", true, "0802", ""));
    EXPECT_EQ(storedValue(2), "");
    std::this_thread::sleep_for(1s);
    screenshot("shared-5-utility-both.png", window);

    // 3. The applet connects to the open OrvLab, after the utility's save.
    ASSERT_TRUE(connectWithApplet(*panel, "OrvLab", "", "shared-6-applet-lab"))
        << desktop->windowTree();
    EXPECT_EQ(storedValue(2), StoredHex("OrvLab", true, "0C02", ""));
    std::this_thread::sleep_for(1s);
    screenshot("shared-7-utility-sees-lab.png", window);

    // 4. A save from the still-open utility: OrvSecure, found by its name in
    // the profile list (which shows it), made the default. OrvLab stays.
    onUtility(kFirstProfileRow);
    shell("xdotool type --delay 40 OrvSecure");
    std::this_thread::sleep_for(300ms);
    screenshot("shared-8-utility-secure-selected.png", window);
    onUtility(kSetDefault);
    EXPECT_TRUE(eventually(
        [&] { return storedValue(0) == StoredHex("OrvSecure", false, "0D02", secureKey); }))
        << storedValue(0);
    EXPECT_EQ(storedValue(1), StoredHex("OrvGuest", false, "0800", ""));
    EXPECT_EQ(storedValue(2), StoredHex("OrvLab", true, "0C00", ""));
    EXPECT_EQ(storedValue(3), "");
    std::this_thread::sleep_for(1s);
    screenshot("shared-9-utility-after-set-default.png", window);
    desktop->screenshot("shared-9-desktop.png", {0, 0, 800, 600});

    click(window.x + 34, window.y + 276); // Exit
    EXPECT_EQ(utility.exitWithin(orv::test::scaled(10s)), std::optional<int>(0));
}

} // namespace
