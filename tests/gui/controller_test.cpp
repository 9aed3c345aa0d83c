// The authentication controller over real adapters: the device database, the
// packet driver service and its adapter objects, and real supplicants.
#include "adapter/packet_driver.h"
#include "monitor/controller.h"
#include "monitor/link_monitor_resources.h"
#include "monitor/orv_wake_view.h"
#include "platform/win32/reg_key.h"
#include "platform/win32/registry.h"
#include "platform/win32/services.h"
#include "supplicant/supplicant.h"
#include "tests/support/eventually.h"
#include "tests/support/lanvox_support.h"
#include "tests/support/loopback_adapter.h"
#include "tests/support/temp_root.h"
#include "tests/support/veth_pair.h"
#include "tools/device_install.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Ignores each tray call, so a COrvWakeView can be built and polled without a desktop tray.
class SilentTray : public TrayIcon {
public:
    void add(const QIcon&, const QString&) override {}
    void modify(const QIcon&, const QString&) override {}
    void remove() override {}
};

template <typename Condition> bool eventually(Condition condition) {
    return orv::test::eventually(condition, 20s, 20ms);
}

class Controller : public testing::Test {
protected:
    orv::test::TempRoot root;
    std::unique_ptr<COrvWakeView> view;

    void SetUp() override {
        orv::res::setProgramTable(&kLinkMonitorResources);
        g_nPrevAdapterCount = 0;
        ASSERT_TRUE(orv::devinstall::registerService("Lanvox"));
    }
    void TearDown() override {
        if (view)
            view->WindDownSlots();
        view.reset();
        // The last worker unloads the driver, then clears g_bExiting.
        eventually([] { return g_nActiveSlots == 0 && !g_bExiting; });
        UnloadPacketDriver();
        orv::test::stopLanvox();
    }
    void start(const char* windows) {
        ASSERT_TRUE(orv::devinstall::setWindowsVersion(windows));
        view = std::make_unique<COrvWakeView>(std::make_unique<SilentTray>());
        // As the first show does: starts the driver service on NT; on 98
        // opening the driver loads it.
        LoadPacketDriver();
    }
    static void install(const std::string& name) {
        ASSERT_TRUE(orv::test::installOnLoopback(name));
    }
    void poll() {
        view->m_nPollCountdown = 1;
        view->OnTimer();
    }
    int occupied() const {
        int count = 0;
        for (const ADAPTER_SLOT& slot : view->m_Slot)
            count += slot.pControl != nullptr;
        return count;
    }
};

TEST_F(Controller, BeforeXpEachAdapterGetsASupplicantForEapMd5) {
    for (const char* windows : {"98", "2000"}) {
        SCOPED_TRACE(windows);
        // The version is part of the name, so the two rounds use "wlan-98" and "wlan-2000" and
        // cannot be confused in the device database.
        install(std::string("wlan-") + windows);
        start(windows);
        poll();
        ASSERT_EQ(occupied(), 1);
        const ADAPTER_SLOT& slot = view->m_Slot[0];
        ASSERT_NE(slot.pAdapter, nullptr);
        EXPECT_NE(slot.pAdapter->m_hDevice, INVALID_HANDLE_VALUE);
        // The cast is right only on the versions in this loop; on XP the same pointer leads to an
        // atomic flag.
        const auto* supplicant = static_cast<CSupplicant*>(slot.pControl);
        EXPECT_STREQ(supplicant->eapEntity.networkName, "OV_Carrie");
        // Type 4 is MD5-Challenge in EAP. No settings were written, so this is the default, and it
        // comes with no configuration file.
        EXPECT_EQ(supplicant->eapEntity.methodType, 4);
        EXPECT_EQ(supplicant->eapEntity.configPath, nullptr);
        // The slot must carry the driver key the device database holds for this device, which ties
        // the slot to the installed adapter.
        EXPECT_EQ(std::string(slot.szDriverKey),
                  orv::devinstall::findDevice(std::string("wlan-") + windows)->driver);
        EXPECT_EQ(g_nActiveSlots, 1);
        // Ends the round by hand. The framework calls TearDown() again after the test body, when
        // the view is already null.
        TearDown();
        ASSERT_TRUE(orv::devinstall::remove(std::string("wlan-") + windows));
        // Repeats the part of SetUp() that the next round needs. With the count left at 1, the
        // single adapter of the second round would be no change, and it would get no slot.
        g_nPrevAdapterCount = 0;
        ASSERT_TRUE(orv::devinstall::registerService("Lanvox"));
    }
}

TEST_F(Controller, OnXpTheAdapterIsKeptWithoutASupplicant) {
    install("wlan0");
    start("xp");
    poll();
    ASSERT_EQ(occupied(), 1);
    EXPECT_FALSE(view->m_bRunSupplicant);
    // Without a supplicant, pControl holds the stop flag of the worker; zero means that no stop
    // has been asked for. The worker still counts as an active slot.
    auto* stopFlag = static_cast<std::atomic<LONG>*>(view->m_Slot[0].pControl);
    EXPECT_EQ(stopFlag->load(), 0);
    EXPECT_EQ(g_nActiveSlots, 1);
}

TEST_F(Controller, DisablingReleasesTheSlotAndEnablingServesItAgain) {
    install("wlan0");
    start("2000");
    poll();
    ASSERT_EQ(occupied(), 1);
    ASSERT_TRUE(orv::devinstall::setEnabled("wlan0", false));
    poll();
    EXPECT_EQ(occupied(), 0) << "the slot is free at once";
    // A disabled adapter stays in the adapter count, so that number is 1 before and after. Only
    // the disabled count, now 1, tells the two polls apart.
    EXPECT_EQ(view->m_nAdapterCount, 1);
    EXPECT_EQ(view->m_nDisabledCount, 1);
    // The slot is freed before its worker has ended, so the active count falls later and has to be
    // waited for.
    EXPECT_TRUE(eventually([] { return g_nActiveSlots == 0; })) << "the stop worker ends";
    ASSERT_TRUE(orv::devinstall::setEnabled("wlan0", true));
    poll();
    EXPECT_EQ(occupied(), 1);
}

TEST_F(Controller, RemovalAndInsertionInOnePollWindowChangeNothing) {
    install("old");
    start("xp");
    poll();
    ASSERT_EQ(occupied(), 1);
    // Copied into a string, so the later comparison is with the text as it was before the swap.
    const std::string served = view->m_Slot[0].szDriverKey;
    // Both changes fall between two polls. Each poll therefore counts one adapter, and the slot
    // goes on naming the device served first.
    ASSERT_TRUE(orv::devinstall::remove("old"));
    install("new");
    poll();
    EXPECT_EQ(occupied(), 1);
    EXPECT_EQ(std::string(view->m_Slot[0].szDriverKey), served) << "the count did not change";
}

TEST_F(Controller, AnEleventhAdapterGetsNoSlot) {
    for (int i = 0; i < 11; ++i)
        install("wlan" + std::to_string(i));
    start("xp");
    poll();
    // Ten slots are filled from eleven adapters. The active count is also 10, so no worker was
    // started for the adapter left over.
    EXPECT_EQ(occupied(), 10);
    EXPECT_EQ(g_nActiveSlots, 10);
}

TEST_F(Controller, AnAdapterThatDoesNotOpenIsTriedTwentyTimesWithoutHoldingTheTray) {
    install("wlan0");
    ASSERT_TRUE(orv::devinstall::setWindowsVersion("xp"));
    view = std::make_unique<COrvWakeView>(std::make_unique<SilentTray>());
    // The loader is there but the driver service is stopped: nothing opens.
    LoadPacketDriver();
    // Must follow LoadPacketDriver(), which starts the service on NT; stopped earlier, it would be
    // running again by the first poll.
    orv::test::stopLanvox();
    poll(); // the first attempt; the poll returns at once
    EXPECT_EQ(occupied(), 0);
    EXPECT_EQ(view->PendingOpenCount(), 1);
    // These are 18 calls. With the attempt made by poll() that makes 19 failures, one short of the
    // limit, so the adapter is still pending.
    for (int attempt = 2; attempt <= 19; ++attempt)
        view->ContinuePendingOpens();
    EXPECT_EQ(view->PendingOpenCount(), 1);
    ASSERT_TRUE(orv::test::startLanvox());
    view->ContinuePendingOpens(); // the twentieth attempt finds it
    EXPECT_EQ(occupied(), 1);
    EXPECT_EQ(view->PendingOpenCount(), 0);

    // Twenty failures in a row: given up until the count changes. (A new
    // view: stopping the service under a served adapter would be a loss of
    // the service, which the view recovers from at once.)
    view->WindDownSlots();
    view.reset();
    // Both values are globals shared with the next view, so the old workers must be finished
    // before it is built.
    ASSERT_TRUE(eventually([] { return g_nActiveSlots == 0 && !g_bExiting; }));
    g_nPrevAdapterCount = 0;
    view = std::make_unique<COrvWakeView>(std::make_unique<SilentTray>());
    LoadPacketDriver();
    orv::test::stopLanvox();
    // There are two adapters now, wlan0 and wlan1, and neither can open while the service is
    // stopped.
    install("wlan1");
    poll();
    // Nineteen calls after the one in poll() make twenty failed attempts, after which nothing is
    // left pending.
    for (int attempt = 2; attempt <= 20; ++attempt)
        view->ContinuePendingOpens();
    EXPECT_EQ(view->PendingOpenCount(), 0);
    ASSERT_TRUE(orv::test::startLanvox());
    poll();
    EXPECT_EQ(occupied(), 0) << "the same count: no new attempt";
}

// Another user's session holds the adapter (the packet service serves one
// user's handles at a time): the tray says so, no supplicant starts (so no
// credentials dialog comes), and once that session has closed the adapter
// the tick's look serves it here, without a poll of the adapters.
TEST_F(Controller, AnAdapterInUseByAnotherSessionIsToldAndServedOnceFree) {
    if (const std::string why = orv::test::namespaceTestsSkipReason(); !why.empty())
        GTEST_SKIP() << "another user opens the adapter: " << why;
    install("wlan0");
    start("2000");
    ASSERT_TRUE(eventually([] { return PacketServiceRunning(); }));
    const std::string guid = orv::RegKey::open(HKEY_LOCAL_MACHINE,
                                               orv::devinstall::findDevice("wlan0")->driverKeyPath())
                                 .string("NetCfgInstanceId")
                                 .value_or("");
    ASSERT_FALSE(guid.empty());
    // The other user is of the group the service serves, and reaches its socket.
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    orv::test::Probe other(65533, orv::test::TempRoot::serviceGid());
    ASSERT_EQ(other.ask("open 0 \\\\.\\Lanvox_" + guid), "ok");

    poll();
    EXPECT_EQ(occupied(), 0);
    EXPECT_EQ(g_nActiveSlots, 0) << "a supplicant started on another session's adapter";
    EXPECT_EQ(view->PendingOpenCount(), 0) << "retried on the open timer";
    EXPECT_EQ(view->InUseElsewhereCount(), 1);
    EXPECT_EQ(view->TipText(), "Orventa 802.11b Wireless Adapter: in use by another session");
    for (int tick = 0; tick < 8; ++tick) // the tick's looks find it in use still
        view->OnTimer();
    EXPECT_EQ(occupied(), 0);
    EXPECT_EQ(view->InUseElsewhereCount(), 1);

    EXPECT_EQ(other.ask("close 0"), "ok");
    view->m_nPollCountdown = 0; // no poll of the adapters: the tick alone
    EXPECT_TRUE(eventually([&] {
        view->OnTimer();
        return occupied() == 1;
    }));
    EXPECT_EQ(view->InUseElsewhereCount(), 0);
    EXPECT_EQ(view->TipText(), "Orventa 802.11b Wireless Adapter");
    EXPECT_EQ(g_nActiveSlots, 1);
    // Now this session holds it: the other user is refused in turn.
    EXPECT_EQ(other.ask("open 0 \\\\.\\Lanvox_" + guid), "err 32");
}

TEST_F(Controller, ExitWithTwoSupplicantsStopsBothAndTheLastUnloadsTheDriver) {
    install("wlan0");
    install("wlan1");
    start("2000");
    poll();
    ASSERT_EQ(occupied(), 2);
    const auto begun = std::chrono::steady_clock::now();
    view->WindDownSlots();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 10s) << "the wait is bounded";
    // The last worker does the unloading and may still be at it when WindDownSlots() returns,
    // hence the wait for all three.
    EXPECT_TRUE(eventually([] { return g_nActiveSlots == 0 && !g_bDriverLoaded && !g_bExiting; }));
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = OpenServiceA(manager, "Lanvox", SERVICE_QUERY_STATUS);
    // Zeroed first: SERVICE_STOPPED is 1, so a query that fills in nothing cannot be taken for a
    // stopped service.
    SERVICE_STATUS status{};
    QueryServiceStatus(service, &status);
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED) << "the driver service was stopped";
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
}

TEST_F(Controller, ExitWithNoSlotUnloadsTheDriverAtOnce) {
    start("2000");
    poll();
    ASSERT_EQ(occupied(), 0);
    // Shows that the driver was loaded beforehand; otherwise the check after the wind-down would
    // prove nothing.
    ASSERT_TRUE(g_bDriverLoaded);
    // With no slot there is no worker to unload the driver, so this call does it itself and the
    // results are checked without waiting.
    view->WindDownSlots();
    EXPECT_FALSE(g_bDriverLoaded);
    EXPECT_FALSE(g_bExiting);
}

TEST_F(Controller, TheEapSettingsChooseTheMethodAndConfigurationFile) {
    // Before any settings are written, the defaults are type 4 and no configuration file.
    EXPECT_EQ(ReadSupplicantSettings().eapType, 4);
    EXPECT_EQ(ReadSupplicantSettings().configFile, nullptr);
    ASSERT_TRUE(orv::devinstall::makeSuiteSettings("/bin/true"));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\OrvWake", &key), ERROR_SUCCESS);
    // Type 13 is EAP-TLS.
    const DWORD tls = 13;
    RegSetValueExA(key, "EapType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&tls), sizeof tls);
    // The size counts the terminating null: 21 characters and one more make 22.
    RegSetValueExA(key, "EapConfigFile", 0, REG_SZ,
                   reinterpret_cast<const BYTE*>("/etc/orvwake/eap.conf"), 22);
    RegCloseKey(key);
    const SupplicantSettings settings = ReadSupplicantSettings();
    EXPECT_EQ(settings.eapType, 13);
    EXPECT_STREQ(settings.configFile, "/etc/orvwake/eap.conf");
}

} // namespace
