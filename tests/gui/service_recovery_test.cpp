// The link monitor when the packet service dies under it: a handle whose
// service is gone fails every request at once; the controller releases the
// slots as on the adapter's removal, starts the service again and opens the
// adapters anew at the next poll; a service that dies at once is started at
// most kServiceRestarts times a minute, after which the tip and the debug log
// say why; the tray never shows a link through a dead handle.
#include "adapter/discovery.h"
#include "adapter/packet_driver.h"
#include "monitor/controller.h"
#include "monitor/link_monitor_resources.h"
#include "monitor/orv_wake_view.h"
#include "orvlib/scenario_file.h"
#include "orvlib/virtual_adapter.h"
#include "platform/foundation/machine_root.h"
#include "platform/lanvox/device_io.h"
#include "platform/win32/events.h"
#include "platform/win32/last_error.h"
#include "platform/win32/services.h"
#include "supplicant/supplicant.h"
#include "tests/support/eventually.h"
#include "tests/support/lanvox_support.h"
#include "tests/support/loopback_adapter.h"
#include "tests/support/observed.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"
#include "tools/device_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The debug log goes where the process says at its first line: set before main.
const std::string kDebugLog = "/tmp/orv-service-recovery-" + std::to_string(::getpid()) + ".log";
const bool kDebugLogSet = [] {
    ::setenv("ORV_DEBUG", kDebugLog.c_str(), 1);
    struct Remove : testing::Environment {
        void TearDown() override { std::remove(kDebugLog.c_str()); }
    };
    testing::AddGlobalTestEnvironment(new Remove);
    return true;
}();

std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

template <typename Condition> bool eventually(Condition condition) {
    return orv::test::eventually(condition, 20s, 20ms);
}

// Points the service "Lanvox" at another program; returns the one it had.
std::string setServiceProgram(const std::string& program) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = OpenServiceA(manager, "Lanvox", SERVICE_ALL_ACCESS);
    alignas(QUERY_SERVICE_CONFIGA) BYTE buffer[2000];
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer);
    DWORD needed = 0;
    std::string before;
    if (QueryServiceConfigA(service, config, sizeof buffer, &needed))
        before = config->lpBinaryPathName;
    ChangeServiceConfigA(service, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                         program.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return before;
}

// What the tray was last given.
class RecordingTray : public TrayIcon {
public:
    void add(const QIcon& icon, const QString& tip) override { record(icon, tip); }
    void modify(const QIcon& icon, const QString& tip) override { record(icon, tip); }
    void remove() override {}

    std::vector<qint64> pictures;
    QString tip;

private:
    void record(const QIcon& icon, const QString& text) {
        pictures.push_back(icon.cacheKey());
        tip = text;
    }
};

class ServiceRecovery : public testing::Test {
protected:
    orv::test::TempRoot root;
    std::unique_ptr<COrvWakeView> view;
    RecordingTray* tray = nullptr;

    void SetUp() override {
        orv::res::setProgramTable(&kLinkMonitorResources);
        g_nPrevAdapterCount = 0;
        ASSERT_TRUE(orv::devinstall::registerService("Lanvox"));
        ASSERT_TRUE(orv::devinstall::makeSuiteSettings("/bin/true"));
        ASSERT_TRUE(orv::test::installOnLoopback());
    }
    void TearDown() override {
        if (view)
            view->WindDownSlots();
        view.reset();
        eventually([] { return g_nActiveSlots == 0 && !g_bExiting; });
        UnloadPacketDriver();
        orv::test::stopLanvox();
    }
    void start(const char* windows) {
        ASSERT_TRUE(orv::devinstall::setWindowsVersion(windows));
        auto recorder = std::make_unique<RecordingTray>();
        tray = recorder.get();
        view = std::make_unique<COrvWakeView>(std::move(recorder));
        LoadPacketDriver(); // as the first show does
        // The 9x build loads the driver by opening it; here it may have to be started.
        if (std::string(windows) == "98" && orv::test::lanvoxPid() == 0) {
            ASSERT_TRUE(orv::test::startLanvox());
        }
    }
    // The tick as the timer runs it; a poll when the countdown says so.
    void tick() { view->OnTimer(); }
    void poll() {
        view->m_nPollCountdown = 1;
        tick();
    }
    int occupied() const {
        int count = 0;
        for (const ADAPTER_SLOT& slot : view->m_Slot)
            count += slot.pControl != nullptr;
        return count;
    }
    // kill -9 of the running service; true once the slot's handle knows.
    bool killService(const CNdisAdaper* adapter) {
        const pid_t pid = orv::test::lanvoxPid();
        if (pid == 0 || ::kill(pid, SIGKILL) != 0)
            return false;
        return eventually([&] { return adapter->IsServiceLost(); });
    }
    // Associates the adapter with a network in range, so that the tray animates.
    static void associate() {
        const auto loaded = orv::vadapter::loadScenarioText(
            "REGEDIT4\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\OrvPlatform\\Scenario]\n\"Name\"=\"one\"\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\OrvPlatform\\Scenario\\Networks]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\OrvPlatform\\Scenario\\Networks\\01-Carrie]\n"
            "\"SSID\"=\"OV_Carrie\"\n\"BSSID\"=\"02:00:00:00:00:01\"\n"
            "\"Channel\"=dword:00000006\n");
        ASSERT_TRUE(loaded);
        auto adapter = orv::vadapter::VirtualAdapter::firstPresent();
        ASSERT_TRUE(adapter);
        ASSERT_EQ(adapter->join("OV_Carrie"), ERROR_SUCCESS);
        ASSERT_TRUE(eventually([&] { return adapter->mediaConnected(); }));
    }
};

// A handle whose service was killed fails its pending read and every later
// request with ERROR_DEV_NOT_EXIST and says it lost the service; one whose
// adapter went away fails the same way but keeps its service.
TEST_F(ServiceRecovery, ABrokenServiceConnectionFailsPendingAndLaterRequestsAtOnce) {
    struct Case {
        const char* name;
        bool killTheService; // else the adapter is unplugged
        bool lost;
    };
    const Case cases[] = {
        {"the service killed", true, true},
        {"the adapter unplugged", false, false},
    };
    start("2000");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(orv::devinstall::setPlugged("wlan0", true));
        if (orv::test::lanvoxPid() == 0) {
            ASSERT_TRUE(orv::test::startLanvox());
        }
        CAdapterList list;
        ASSERT_EQ(list.Enumerate(), 1);
        CNdisAdaper* adapter = OpenAdapter(list.m_Records[0]);
        ASSERT_TRUE(adapter);
        ASSERT_NE(adapter->m_hDevice, INVALID_HANDLE_VALUE);
        PacketBuffer* packet = AllocatePacket(kPacketCapacity);
        ASSERT_TRUE(packet);
        DWORD bytes = 0;
        ASSERT_FALSE(adapter->ReceivePacket(packet, &bytes, false));
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));

        if (c.killTheService) {
            const pid_t pid = orv::test::lanvoxPid();
            ASSERT_NE(pid, 0);
            ASSERT_EQ(::kill(pid, SIGKILL), 0);
        } else {
            ASSERT_TRUE(orv::devinstall::setPlugged("wlan0", false));
        }
        // The pending read ends without anyone cancelling it.
        ASSERT_EQ(WaitForSingleObject(packet->Overlapped.hEvent, 20000), WAIT_OBJECT_0);
        EXPECT_FALSE(GetOverlappedResult(adapter->m_hDevice, &packet->Overlapped, &bytes, FALSE));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
        // And so does every later request, without waiting for anything.
        OidRequest request{};
        request.Oid = OID_GEN_MEDIA_CONNECT_STATUS;
        request.Length = 100;
        EXPECT_FALSE(adapter->RequestOid(false, &request));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
        EXPECT_FALSE(adapter->ReceivePacket(packet, &bytes, true));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
        EXPECT_EQ(adapter->IsServiceLost(), c.lost);
        FreePacket(packet);
        CloseAdapter(adapter);
    }
}

// Killed under a running slot: the slot is released as on removal (its
// supplicant stopped, its keeper ended), the service runs again, and the
// same tick's poll opens the adapter anew, with a new supplicant before XP.
TEST_F(ServiceRecovery, ALostServiceIsStartedAgainAndTheAdapterOpenedAnew) {
    for (const char* windows : {"98", "2000", "xp"}) {
        SCOPED_TRACE(windows);
        start(windows);
        poll();
        ASSERT_EQ(occupied(), 1);
        ASSERT_EQ(g_nActiveSlots, 1);
        const pid_t before = orv::test::lanvoxPid();
        ASSERT_TRUE(killService(view->m_Slot[0].pAdapter));

        tick(); // the next tick: released, started again, opened anew
        ASSERT_EQ(occupied(), 1);
        const ADAPTER_SLOT& slot = view->m_Slot[0];
        EXPECT_FALSE(slot.pAdapter->IsServiceLost());
        EXPECT_NE(slot.pAdapter->m_hDevice, INVALID_HANDLE_VALUE);
        const pid_t after = orv::test::lanvoxPid();
        EXPECT_NE(after, 0) << "the service runs again";
        EXPECT_NE(after, before);
        if (view->m_bRunSupplicant) {
            const auto* supplicant = static_cast<CSupplicant*>(slot.pControl);
            EXPECT_STREQ(supplicant->eapEntity.networkName, "OV_Carrie");
        }
        EXPECT_TRUE(eventually([] { return g_nActiveSlots == 1; }))
            << "the old slot's worker wound its adapter down";
        EXPECT_FALSE(view->PacketServiceGivenUp());

        TearDown();
        g_nPrevAdapterCount = 0;
        ASSERT_TRUE(orv::devinstall::registerService("Lanvox"));
    }
}

// An adapter unplugged and plugged in again between two polls (the count
// unchanged): its handle ended under a running service. The next tick
// releases the slot and opens the adapter anew, with a new supplicant before
// XP; five times a minute at most, after which the slot stays free until the
// adapters change, and the debug log says why.
TEST_F(ServiceRecovery, AnEndedHandleIsReleasedAndTheAdapterOpenedAnewAtMostFiveTimesAMinute) {
    for (const char* windows : {"98", "2000", "xp"}) {
        SCOPED_TRACE(windows);
        start(windows);
        poll();
        ASSERT_EQ(occupied(), 1);
        for (int round = 1; round <= kServiceRestarts + 1; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            CNdisAdaper* old = view->m_Slot[0].pAdapter;
            ASSERT_TRUE(orv::devinstall::setPlugged("wlan0", false));
            // Told by its next request, as the supplicant's read or the tray's query is.
            ASSERT_TRUE(eventually([&] {
                OidRequest request{};
                AdapterRequest(old, false, OID_GEN_MEDIA_CONNECT_STATUS, &request, 100);
                return old->IsHandleEnded();
            }));
            EXPECT_FALSE(old->IsServiceLost());
            ASSERT_TRUE(orv::devinstall::setPlugged("wlan0", true));
            if (round > kServiceRestarts)
                break;
            tick();
            ASSERT_EQ(occupied(), 1);
            const ADAPTER_SLOT& slot = view->m_Slot[0];
            EXPECT_NE(slot.pAdapter, old);
            EXPECT_FALSE(slot.pAdapter->IsHandleEnded());
            if (view->m_bRunSupplicant) {
                const auto* supplicant = static_cast<CSupplicant*>(slot.pControl);
                EXPECT_STREQ(supplicant->eapEntity.networkName, "OV_Carrie");
            }
            EXPECT_TRUE(eventually([] { return g_nActiveSlots == 1; }))
                << "the old slot's worker wound its adapter down";
        }
        tick();
        EXPECT_EQ(occupied(), 0) << "the reopenings ran out";
        EXPECT_NE(readFile(kDebugLog).find("ended again after 5 reopenings within 60 s"),
                  std::string::npos)
            << readFile(kDebugLog);
        for (int i = 0; i < 5; ++i)
            tick();
        EXPECT_EQ(occupied(), 0);
        // A change of the adapters serves it again.
        ASSERT_TRUE(orv::devinstall::setPlugged("wlan0", false));
        poll();
        ASSERT_TRUE(orv::devinstall::setPlugged("wlan0", true));
        poll();
        EXPECT_EQ(occupied(), 1);

        TearDown();
        g_nPrevAdapterCount = 0;
        ASSERT_TRUE(orv::devinstall::registerService("Lanvox"));
    }
}

// A service that dies as soon as it starts: started kServiceRestarts times,
// then left down, the reason in the debug log and the tip; the tray shows
// the logo all along. Started by someone else, it is used again at once.
TEST_F(ServiceRecovery, AServiceThatDiesAtOnceIsRestartedAtMostFiveTimesAndTheTipSaysWhy) {
    associate();
    start("xp");
    poll();
    ASSERT_EQ(occupied(), 1);
    const QString normalTip = tray->tip;
    const qint64 logo = view->m_hStateIcon[0].cacheKey();
    for (int i = 0; i < 15; ++i)
        tick();
    ASSERT_TRUE(std::any_of(tray->pictures.end() - 15, tray->pictures.end(), [&](qint64 picture) {
        return picture != logo;
    })) << "associated: the icon animates";

    const std::string lanvoxd = setServiceProgram(std::string(ORV_BIN_DIR) + "/fake_service");
    orv::test::ScopedEnv dies("ORV_FAKE_SERVICE_DIES", "1");
    ASSERT_TRUE(killService(view->m_Slot[0].pAdapter));
    const std::size_t killedAt = tray->pictures.size();
    tick();
    EXPECT_EQ(occupied(), 0);
    // Each further attempt finds the service down and starts it again, until
    // the budget is spent; then nothing is tried any more.
    for (int attempt = 0; attempt < 19 && view->PendingOpenCount() > 0; ++attempt) {
        EXPECT_TRUE(eventually([&] { return orv::test::lanvoxPid() == 0; }));
        view->ContinuePendingOpens();
        tick();
    }
    EXPECT_TRUE(view->PacketServiceGivenUp());
    EXPECT_EQ(view->PendingOpenCount(), 0);
    const fs::path serviceLog = orv::machineRoot() / "services" / "Lanvox.log";
    EXPECT_EQ(orv::test::occurrences(readFile(serviceLog), "fake service started"), kServiceRestarts);
    for (int i = 0; i < 15; ++i)
        tick();
    EXPECT_EQ(orv::test::occurrences(readFile(serviceLog), "fake service started"), kServiceRestarts);
    EXPECT_EQ(tray->tip, "Orventa 802.11b Wireless Adapter: Lanvox service not running");
    EXPECT_LE(tray->tip.size(), 63);
    EXPECT_NE(readFile(kDebugLog).find("the packet service Lanvox stopped again after 5 restarts"),
              std::string::npos)
        << readFile(kDebugLog);
    for (std::size_t i = killedAt; i < tray->pictures.size(); ++i)
        ASSERT_EQ(tray->pictures[i], logo) << "tick " << i - killedAt << " after the kill";

    // The administrator starts the real service: the ticks notice it.
    setServiceProgram(lanvoxd);
    ::unsetenv("ORV_FAKE_SERVICE_DIES");
    ASSERT_TRUE(orv::test::startLanvox());
    EXPECT_TRUE(eventually([&] {
        tick();
        return occupied() == 1;
    }));
    EXPECT_FALSE(view->PacketServiceGivenUp());
    EXPECT_EQ(tray->tip, normalTip);
    EXPECT_TRUE(eventually([&] {
        tick();
        return tray->pictures.back() != logo;
    })) << "associated again: the icon animates";
}

TEST(RestartBudget, CountsTheRestartsOfTheLastMinute) {
    using Clock = RestartBudget::Clock;
    struct Step {
        const char* name;
        std::chrono::seconds at;
        bool allowed;
    };
    const Step steps[] = {
        {"first", 0s, true},
        {"second", 1s, true},
        {"third", 2s, true},
        {"fourth", 3s, true},
        {"fifth", 4s, true},
        {"sixth within the minute", 5s, false},
        {"still within", 59s, false},
        {"the first has left the window", 60s, true},
        {"full again at once", 60s, false},
        {"a quiet minute later", 200s, true},
    };
    RestartBudget budget;
    const Clock::time_point origin = Clock::now();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(budget.take(origin + step.at), step.allowed);
    }
}

} // namespace
