// Device-change notifications reach a subscriber on its GUI thread: every
// change the install tool makes, and the bound interface coming and going.
#include "platform/gui/device_change_watcher.h"
#include "platform/win32/device_change.h"
#include "platform/win32/registry.h"
#include "tests/support/loopback_adapter.h"
#include "tests/support/temp_root.h"
#include "tools/device_install.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cstdlib>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// An upper limit only: QSignalSpy::wait() returns as soon as the signal arrives.
constexpr int kWaitMs = 20000;

class DeviceChange : public testing::Test {
protected:
    orv::test::TempRoot root;
};

TEST_F(DeviceChange, EveryInstallToolChangeIsDeliveredOnTheGuiThread) {
    orv::DeviceChangeWatcher watcher;
    ASSERT_TRUE(watcher.isWatching());
    QThread* guiThread = QThread::currentThread();
    QThread* deliveredOn = nullptr;
    // Connected without a context object, so the lambda runs on whichever thread emits the signal,
    // and that is the thread it records. It is connected before the spy, so deliveredOn is set by
    // the time the spy sees the signal.
    QObject::connect(&watcher, &orv::DeviceChangeWatcher::deviceChanged,
                     [&] { deliveredOn = QThread::currentThread(); });
    QSignalSpy spy(&watcher, &orv::DeviceChangeWatcher::deviceChanged);

    const std::string tool = std::string(ORV_BIN_DIR) + "/orvdev ";
    // The order matters, as each step works on the state the one before it left: wlan0 has to be
    // installed first and removed last.
    for (const char* step : {"install wlan0 lo", "disable wlan0", "enable wlan0", "unplug wlan0",
                             "plug wlan0", "remove wlan0"}) {
        SCOPED_TRACE(step);
        spy.clear();
        // std::system() blocks this thread until the tool has ended, so the notification is
        // handled in the wait that follows.
        ASSERT_EQ(std::system((tool + step + " >/dev/null").c_str()), 0);
        EXPECT_TRUE(spy.wait(kWaitMs));
        EXPECT_EQ(deliveredOn, guiThread);
    }
}

TEST_F(DeviceChange, BurstsAreCoalescedButTheLastChangeIsNeverLost) {
    orv::DeviceChangeWatcher watcher;
    QSignalSpy spy(&watcher, &orv::DeviceChangeWatcher::deviceChanged);
    // A burst from another thread while the GUI thread is busy.
    std::thread raiser([] {
        for (int i = 0; i < 200; ++i)
            orv::raiseDeviceChange();
    });
    // Joining here keeps the event loop idle until all 200 changes have been raised.
    raiser.join();
    ASSERT_TRUE(spy.wait(kWaitMs));
    // Gives any further notifications of the burst time to arrive before they are counted.
    QTest::qWait(100);
    EXPECT_GE(spy.count(), 1);
    EXPECT_LT(spy.count(), 200) << "a burst comes as a few notifications";
    // A change after the last notification brings another one.
    spy.clear();
    orv::raiseDeviceChange();
    EXPECT_TRUE(spy.wait(kWaitMs));
}

TEST_F(DeviceChange, TheBoundInterfaceComingAndGoingIsAChange) {
    if (geteuid() != 0) {
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
            FAIL() << "needs root to make a network interface";
        GTEST_SKIP() << "needs root to make a network interface (runs in CI)";
    }
    // A network namespace of this process's own, so nothing outside changes.
    ASSERT_EQ(unshare(CLONE_NEWNET), 0);
    ASSERT_TRUE(orv::test::installOnLoopback());
    // Bind the adapter to an interface that does not exist yet.
    const auto device = orv::devinstall::findDevice("wlan0");
    ASSERT_TRUE(device);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, device->enumPath.c_str(), &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "OrvInterface", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>("orvtest0"), 9),
              ERROR_SUCCESS);
    RegCloseKey(key);

    orv::DeviceChangeWatcher watcher;
    QSignalSpy spy(&watcher, &orv::DeviceChangeWatcher::deviceChanged);
    ASSERT_EQ(std::system("ip link add orvother type veth peer name orvotherp"), 0);
    QTest::qWait(300);
    EXPECT_EQ(spy.count(), 0) << "an interface no adapter is bound to is no device change";
    ASSERT_EQ(std::system("ip link add orvtest0 type veth peer name orvtest0p"), 0);
    EXPECT_TRUE(spy.wait(kWaitMs)) << "the bound interface appeared";
    spy.clear();
    ASSERT_EQ(std::system("ip link del orvtest0"), 0);
    EXPECT_TRUE(spy.wait(kWaitMs)) << "the bound interface went";
}

} // namespace
