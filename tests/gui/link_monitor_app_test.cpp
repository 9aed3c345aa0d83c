// The link monitor's start-up: the satellite resource library, when it can be
// found, is the only resource source; without it the program's own resources
// serve. The same test runs twice: once with "LinkMonLang.dll" on the library
// path (ORV_WITH_SATELLITE), once without.
#include "monitor/link_monitor_resources.h"
#include "monitor/main_frame.h"
#include "monitor/orv_wake_view.h"
#include "platform/gui/dialog_builder.h"
#include "platform/gui/menu_builder.h"
#include "platform/win32/window_registry.h"
#include "tests/support/loopback_adapter.h"
#include "tests/support/temp_root.h"
#include "tools/device_install.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <vector>

namespace {

// Stores the latest tip in a string that the test owns, because the app takes ownership of the
// tray object. The string must outlive the app; the tests declare it first, so it is destroyed
// last.
class TipRecorder : public TrayIcon {
public:
    explicit TipRecorder(QString& tip) : m_tip(tip) {}
    void add(const QIcon&, const QString& tip) override { m_tip = tip; }
    void modify(const QIcon&, const QString& tip) override { m_tip = tip; }
    void remove() override {}

private:
    QString& m_tip;
};

#ifdef ORV_WITH_SATELLITE
constexpr bool kSatellite = true;
#else
constexpr bool kSatellite = false;
#endif

class LinkMonitorStart : public testing::Test {
protected:
    // A member, so it is built before SetUp installs the loopback adapter and makes the settings,
    // and it lasts until the test object is destroyed.
    orv::test::TempRoot root;
    void SetUp() override {
        orv::res::setProgramTable(&kLinkMonitorResources);
        ASSERT_TRUE(orv::test::installOnLoopback());
        ASSERT_TRUE(orv::devinstall::makeSuiteSettings("/bin/true"));
    }
};

TEST_F(LinkMonitorStart, ResourcesComeFromOneSourceOnly) {
    QString tip;
    COrvWakeApp app;
    ASSERT_TRUE(app.InitInstance(std::make_unique<TipRecorder>(tip)));
    EXPECT_EQ(app.m_language.handle() != nullptr, kSatellite);
    ASSERT_NE(app.frame(), nullptr);
    EXPECT_EQ(app.frame()->windowTitle(), "Tavo - OrvWake");
    EXPECT_FALSE(app.frame()->isVisible()) << "the frame is never shown";

    // Calling the timer handler by hand runs one tick without waiting for a timer; the tip is
    // compared only after it.
    app.frame()->view()->OnTimer();
    EXPECT_EQ(tip, kSatellite ? "Orventa 802.11b WLAN (satellite wording)"
                              : "Orventa 802.11b Wireless Adapter");
    EXPECT_EQ(g_bHideWhenAllDisabled, kSatellite) << "string 130";

    auto about = orv::loadDialog(100);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->windowTitle(), kSatellite ? "About (satellite)" : "About OrvWake");

    auto menu = orv::loadSubMenu(139, 0);
    ASSERT_NE(menu, nullptr);
    std::vector<QString> texts;
    // Separators are left out, so the comparison covers the texts of the commands alone, in menu
    // order.
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            texts.push_back(action->text());
    const std::vector<QString> expected =
        kSatellite ? std::vector<QString>{"Hide", "About ...", "Configure"}
                   : std::vector<QString>{"Close", "About QZKT4-08 ...", "Config/Link Status"};
    EXPECT_EQ(texts, expected);
    app.ExitInstance();
}

TEST_F(LinkMonitorStart, ASecondCopyEndsAtOnceAndTouchesNothing) {
    // A window registered under the frame's own title stands for a copy that is already running,
    // which makes InitInstance give up.
    orv::RegisteredWindow running("Tavo - OrvWake");
    ASSERT_TRUE(running.registered());
    QString tip = "untouched";
    COrvWakeApp second;
    EXPECT_FALSE(second.InitInstance(std::make_unique<TipRecorder>(tip)));
    EXPECT_EQ(second.frame(), nullptr);
    EXPECT_EQ(second.m_language.handle(), nullptr) << "not even the resource library is loaded";
    EXPECT_EQ(tip, "untouched");
}

TEST_F(LinkMonitorStart, DeviceChangesRestartThePollsOnceAViewHasRegistered) {
    QString tip;
    COrvWakeApp app;
    ASSERT_TRUE(app.InitInstance(std::make_unique<TipRecorder>(tip)));
    COrvWakeView* view = app.frame()->view();
    // The global may still point at a view from an earlier test in the same process, so it is
    // cleared before the first device change is sent.
    g_pView = nullptr;
    view->m_nPollCountdown = 0;
    app.frame()->OnDeviceChange();
    EXPECT_EQ(view->m_nPollCountdown, 0) << "no view registered before the first poll";
    // A countdown of 1 makes the next tick a polling one. The device change after it then finds a
    // registered view and sets its countdown to 22.
    view->m_nPollCountdown = 1;
    view->OnTimer(); // polls, and registers the view
    ASSERT_EQ(g_pView, view);
    app.frame()->OnDeviceChange();
    EXPECT_EQ(view->m_nPollCountdown, 22);
    app.ExitInstance();
}

} // namespace
