// The link monitor's 500 ms tick, driven tick by tick with a tray that
// records what the view asks of it, against a real device database.
#include "adapter/ndis_adapter.h"
#include "monitor/link_monitor_resources.h"
#include "monitor/orv_wake_view.h"
#include "platform/gui/icon_loader.h"
#include "platform/win32/registry.h"
#include "platform/win32/resources.h"
#include "tests/support/loopback_adapter.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"
#include "tools/device_install.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

struct TrayCall {
    char op;     // 'A'dd, 'M'odify, 'D'elete
    int picture; // index into the view's state icons, -1 for a delete
    QString tip;
};

// Appends one entry per tray request to a vector owned by the fixture. The view owns this object,
// so the record has to live outside it to be read after the view is gone.
class RecordingTray : public TrayIcon {
public:
    explicit RecordingTray(std::vector<TrayCall>& calls) : m_calls(calls) {}
    void add(const QIcon& icon, const QString& tip) override {
        m_calls.push_back({'A', m_picture(icon), tip});
    }
    void modify(const QIcon& icon, const QString& tip) override {
        m_calls.push_back({'M', m_picture(icon), tip});
    }
    void remove() override { m_calls.push_back({'D', -1, {}}); }

    // Turns an icon into its index among the view's state icons. It is set after construction,
    // because the mapping needs the view and the view needs the tray first. It must be set before
    // the first add or modify: calling an empty std::function throws.
    std::function<int(const QIcon&)> m_picture;

private:
    std::vector<TrayCall>& m_calls;
};

// An adapter object whose driver answers the media connect query as told.
class ScriptedAdapter : public CNdisAdaperNT {
public:
    explicit ScriptedAdapter(bool connected)
        : CNdisAdaperNT("\\Device\\Lanvox_{test}"), m_connected(connected) {}
    bool RequestOid(bool set, OidRequest* request) override {
        if (!set && request->Oid == OID_GEN_MEDIA_CONNECT_STATUS) {
            // The media connect query answers 0 for connected and 1 for disconnected, the reverse
            // of a bool, hence the explicit choice.
            const ULONG state = m_connected ? 0 : 1;
            std::memcpy(request->Data, &state, sizeof state);
        }
        // Other requests also report success, with their data left as the caller filled it.
        return true;
    }
    bool SendPacket(PacketBuffer*, bool) override { return true; }
    bool ReceivePacket(PacketBuffer*, DWORD*, bool) override { return true; }

private:
    bool m_connected;
};

class Tick : public testing::Test {
protected:
    orv::test::TempRoot root;
    std::vector<TrayCall> calls;
    std::unique_ptr<COrvWakeView> view;
    std::unique_ptr<ScriptedAdapter> adapter;

    void SetUp() override { orv::res::setProgramTable(&kLinkMonitorResources); }
    // The slots hold plain pointers to an adapter that the fixture owns. Members are destroyed in
    // reverse order, so the adapter goes before the view; clearing the slots here keeps the view
    // from holding a dangling pointer while it is destroyed.
    void TearDown() override {
        if (view)
            for (ADAPTER_SLOT& slot : view->m_Slot)
                slot.pAdapter = nullptr;
    }

    void makeView(const char* windows = "2000") {
        // The Windows version has to be set before the view is built, as the view's icons and its
        // supplicant flag depend on it.
        ASSERT_TRUE(orv::devinstall::setWindowsVersion(windows));
        auto tray = std::make_unique<RecordingTray>(calls);
        // The plain pointer is taken before the move, since the unique_ptr is empty afterwards and
        // the mapping still has to be set.
        RecordingTray* recorder = tray.get();
        view = std::make_unique<COrvWakeView>(std::move(tray));
        recorder->m_picture = [this](const QIcon& icon) {
            // Copies of a QIcon share their cache key, so the key identifies the picture without
            // comparing pixels. The lowest matching index wins; -2 marks an icon that is none of
            // the five and cannot be mistaken for the -1 of a delete.
            for (int i = 0; i < 5; ++i)
                if (icon.cacheKey() == view->m_hStateIcon[i].cacheKey())
                    return i;
            return -2;
        };
    }
    static void install(const std::string& name, bool disabled = false) {
        orv::devinstall::InstallRequest request = orv::test::loopbackAdapter(name);
        request.disabled = disabled;
        ASSERT_TRUE(orv::devinstall::install(request));
    }
    // Writes the ShowIcon value, or deletes it when no data is given. The size passed leaves out
    // the terminating NUL, so "1" is stored as a single byte.
    static void setShowIcon(std::optional<std::string> data) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\OrvWake", &key), ERROR_SUCCESS);
        if (data)
            RegSetValueExA(key, "ShowIcon", 0, REG_SZ, reinterpret_cast<const BYTE*>(data->data()),
                           static_cast<DWORD>(data->size()));
        else
            RegDeleteValueA(key, "ShowIcon");
        RegCloseKey(key);
    }
    void occupyFirstSlot(bool connected) {
        adapter = std::make_unique<ScriptedAdapter>(connected);
        view->m_Slot[3].pAdapter = adapter.get(); // the lowest occupied slot need not be 0
    }
    // Joins the recorded operations into one string, so that an add followed by two modifies reads
    // "AMM".
    std::string ops() const {
        std::string text;
        for (const TrayCall& call : calls)
            text += call.op;
        return text;
    }
};

TEST_F(Tick, IconFollowsSettingAdaptersAndLink) {
    // Each row gives the setting, the installed adapters and the link state, then the tray calls
    // expected over three ticks. Where no icon is expected, ops is empty and the picture column is
    // not compared. Only the setting "1" brings the icon up, and it stays away with no adapter
    // installed, or with all of them disabled while the hide flag is on.
    const struct {
        const char* name;
        std::optional<std::string> showIcon;
        int enabled;
        int disabled;
        bool hide;
        int link;        // -1: no adapter object in any slot
        std::string ops; // over three ticks
        int picture;     // of the last call
    } cases[] = {
        {"shown, not associated", "1", 1, 0, false, 0, "AMM", 0},
        {"shown, associated", "1", 1, 0, false, 1, "AMM", 0},
        {"no adapter object yet", "1", 1, 0, false, -1, "AMM", 0},
        {"setting 0", "0", 1, 0, false, 1, "", -1},
        {"setting missing", std::nullopt, 1, 0, false, 1, "", -1},
        {"setting 2 adds nothing", "2", 1, 0, false, 1, "", -1},
        {"junk setting", "on", 1, 0, false, 1, "", -1},
        {"no terminator", std::string("1", 1), 1, 0, false, 1, "AMM", 0},
        {"300 bytes and more", "1" + std::string(300, ' '), 1, 0, false, 1, "", -1},
        {"no adapter", "1", 0, 0, false, -1, "", -1},
        {"all disabled, string 130 is 0", "1", 0, 2, false, 1, "AMM", 0},
        {"all disabled, string 130 is 1", "1", 0, 2, true, 1, "", -1},
        {"one of two disabled", "1", 1, 1, true, 0, "AMM", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A root for each row, so that the adapters and settings of one row do not count in the
        // next.
        orv::test::TempRoot caseRoot;
        calls.clear();
        for (int i = 0; i < c.enabled; ++i)
            install("on" + std::to_string(i));
        for (int i = 0; i < c.disabled; ++i)
            install("off" + std::to_string(i), true);
        setShowIcon(c.showIcon);
        makeView();
        // This is a global, so each row sets it outright and does not inherit the value of the row
        // before.
        g_bHideWhenAllDisabled = c.hide;
        if (c.link >= 0)
            occupyFirstSlot(c.link == 1);
        for (int tick = 0; tick < 3; ++tick)
            view->OnTimer();
        EXPECT_EQ(ops(), c.ops);
        if (!calls.empty()) {
            EXPECT_EQ(calls.back().picture, c.picture);
            EXPECT_EQ(calls.back().tip, "Orventa 802.11b Wireless Adapter");
        }
        // Called by hand because the next row replaces both view and adapter: the slots must be
        // cleared while the old view exists. The framework calls it once more at the end, when the
        // view is null and nothing is left to do.
        TearDown();
        view.reset();
    }
}

TEST_F(Tick, ConnectedAdapterAnimatesInFifteenSteps) {
    install("wlan0");
    setShowIcon("1");
    makeView();
    occupyFirstSlot(true);
    for (int tick = 0; tick < 30; ++tick)
        view->OnTimer();
    std::vector<int> pictures;
    for (const TrayCall& call : calls)
        pictures.push_back(call.picture);
    // One cycle is fifteen ticks: ten with picture 0, then 1, 2 and 3 for a tick each, then 4 for
    // two. At 500 ms a tick that makes 7.5 seconds.
    const std::vector<int> cycle = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 4};
    std::vector<int> expected = cycle;
    expected.insert(expected.end(), cycle.begin(), cycle.end());
    EXPECT_EQ(pictures, expected);
    // Thirty ticks make two cycles, and the icon is added once: the other 29 calls modify it, also
    // where the cycle starts again.
    EXPECT_EQ(ops(), "A" + std::string(29, 'M'));
}

TEST_F(Tick, SettingTwoFreezesAShownIcon) {
    install("wlan0");
    setShowIcon("1");
    makeView();
    occupyFirstSlot(true);
    // Eleven ticks stop in the middle of the animation, on picture 1, where a running icon would
    // change at the next tick.
    for (int tick = 0; tick < 11; ++tick)
        view->OnTimer();
    setShowIcon("2");
    for (int tick = 0; tick < 5; ++tick)
        view->OnTimer();
    EXPECT_EQ(ops(), "A" + std::string(10, 'M')) << "nothing sent while the setting is 2";
    EXPECT_TRUE(view->m_bIconShown);
    setShowIcon("0");
    view->OnTimer();
    // The icon counted as shown during the freeze, so setting 0 still has something to delete.
    EXPECT_EQ(calls.back().op, 'D');
}

// The tick keeps the setting while the hive stands unchanged: a change that
// another program commits is seen at the next tick all the same.
TEST_F(Tick, SettingChangedByAnotherProgramReachesTheNextTick) {
    install("wlan0");
    setShowIcon("1");
    makeView();
    view->OnTimer();
    view->OnTimer();
    ASSERT_EQ(ops(), "AM");
    // Changes the setting from a separate process, so that the view cannot learn of it through
    // registry calls made in this one.
    const auto setByOrvreg = [](const char* data) {
        const auto run = orv::test::runProgram(
            "orvreg", {"add", "HKLM\\Software\\OrvWake", "/v", "ShowIcon", "/d", data, "/f"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
    };
    setByOrvreg("0");
    view->OnTimer();
    EXPECT_EQ(ops(), "AMD");
    // A second tick with the setting at 0 sends no second delete.
    view->OnTimer();
    EXPECT_EQ(ops(), "AMD");
    setByOrvreg("1");
    view->OnTimer();
    // Once removed, the icon comes back with an add and not with a modify.
    EXPECT_EQ(ops(), "AMDA");
}

TEST_F(Tick, CloseWritesOneByteAndRemovesTheIconAtOnce) {
    install("wlan0");
    setShowIcon("1");
    makeView();
    view->OnTimer();
    ASSERT_EQ(ops(), "A");
    // No tick follows the command, so the delete seen next comes from the command handler itself.
    view->OnCommand(32771); // Close
    EXPECT_EQ(ops(), "AD");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\OrvWake", &key), ERROR_SUCCESS);
    char data[8];
    // The size goes in as the buffer's capacity and comes back as the number of bytes stored.
    // Building the string from that count shows that one byte was written, with no NUL behind it.
    DWORD size = sizeof data;
    ASSERT_EQ(
        RegQueryValueExA(key, "ShowIcon", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size),
        ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(std::string(data, size), "0");
}

TEST_F(Tick, DoubleClickRunsTheConfigurationCommandLineWhateverItHolds) {
    makeView();
    // A launch leaves a mark; each case has its own, as launches end late.
    const std::string marker = (root.path() / "launched").string();
    // The rows share one marker path, so the row that launches has to stay last: once the file
    // exists, any row after it would read as launched.
    const struct {
        const char* name;
        std::optional<std::string> commandLine;
        bool launches;
    } cases[] = {
        {"missing", std::nullopt, false},
        {"empty", "", false},
        {"no such program", "/nonexistent/QZwAdvCfg " + marker, false},
        {"no terminator, 300 bytes", std::string(300, 'x'), false},
        {"a program with an argument", "/usr/bin/touch " + marker, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\OrvWake", &key), ERROR_SUCCESS);
        if (c.commandLine)
            RegSetValueExA(key, "OrvWCfg", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(c.commandLine->data()),
                           static_cast<DWORD>(c.commandLine->size()));
        else
            RegDeleteValueA(key, "OrvWCfg");
        RegCloseKey(key);
        view->OnTrayDoubleClick();
        view->OnCommand(32773); // the menu's "Config/Link Status" does the same
        bool launched = false;
        // A row that should launch is given up to 200 waits of 25 ms, five seconds in all. The
        // other rows do not wait between their checks.
        for (int i = 0; i < 200 && !launched; ++i) {
            launched = std::filesystem::exists(marker);
            if (!launched && c.launches)
                QTest::qWait(25);
        }
        EXPECT_EQ(launched, c.launches);
    }
}

TEST_F(Tick, PollsRunAtCountdownValuesAfterADeviceChange) {
    setShowIcon("1");
    makeView();
    // This uses up the start-up poll while nothing is installed, so the polls counted below come
    // from the countdown alone.
    view->OnTimer(); // the start-up poll: nothing installed
    EXPECT_EQ(view->m_nAdapterCount, 0);
    view->m_nPollCountdown = 22; // what a device change sets
    std::vector<int> pollingTicks;
    for (int tick = 1; tick <= 26; ++tick) {
        // With a new adapter before each tick, a poll shows itself as a changed adapter count, and
        // a tick without a poll leaves the count as it was.
        install("wlan" + std::to_string(tick)); // one more adapter before every tick
        const int before = view->m_nAdapterCount;
        view->OnTimer();
        if (view->m_nAdapterCount != before)
            pollingTicks.push_back(tick);
    }
    // The countdown starts at 22 and falls by one a tick, so these ticks meet the values 22, 19,
    // 16, 13, 10, 7, 4 and 1: every third value, the last being 1.
    EXPECT_EQ(pollingTicks, (std::vector<int>{1, 4, 7, 10, 13, 16, 19, 22}));
    EXPECT_EQ(view->m_nPollCountdown, 0);
    EXPECT_EQ(g_pView, view.get());
}

TEST_F(Tick, IconSetFollowsTheWindowsVersion) {
    const struct {
        const char* windows;
        bool runsSupplicant;
    } cases[] = {{"98", true}, {"2000", true}, {"xp", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windows);
        makeView(c.windows);
        EXPECT_EQ(view->m_bRunSupplicant, c.runsSupplicant);
        const UINT logo = std::string(c.windows) == "xp" ? 128 : 138;
        // Pixels are compared here, because an icon loaded separately has a cache key of its own
        // even when the picture is the same.
        EXPECT_EQ(view->m_hStateIcon[0].pixmap(16).toImage(),
                  orv::loadIcon(logo).pixmap(16).toImage());
        // The old view is destroyed before the next one is built; plain assignment in makeView
        // would build the new one first.
        view.reset();
    }
}

} // namespace
