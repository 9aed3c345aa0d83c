// How the link monitor names an adapter in its supplicant's prompts: by its
// description, numbered " #2", " #3" as Windows numbers devices of one
// description, over real adapters of the device database and the packet
// driver service.
#include "adapter/packet_driver.h"
#include "monitor/controller.h"
#include "monitor/link_monitor_resources.h"
#include "monitor/orv_wake_view.h"
#include "platform/win32/resources.h"
#include "supplicant/supplicant.h"
#include "tests/support/lanvox_support.h"
#include "tests/support/loopback_adapter.h"
#include "tests/support/temp_root.h"
#include "tools/device_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Installs loopback adapters under chosen descriptions, then builds the wake view with a tray that
// ignores what it is told, so no desktop tray is needed. One hand-made timer tick fills the view's
// slots, and names() reads each adapter's name from the supplicant a slot holds. TearDown winds
// the slots down and waits on the shared globals before the packet driver and the Lanvox service
// stop.
class SilentTray : public TrayIcon {
public:
    void add(const QIcon&, const QString&) override {}
    void modify(const QIcon&, const QString&) override {}
    void remove() override {}
};

class AdapterNames : public testing::Test {
protected:
    // Declared before view, so on destruction the root goes last.
    orv::test::TempRoot root;
    std::unique_ptr<COrvWakeView> view;

    void SetUp() override {
        orv::res::setProgramTable(&kLinkMonitorResources);
        g_nPrevAdapterCount = 0;
        ASSERT_TRUE(orv::devinstall::registerService("Lanvox"));
        ASSERT_TRUE(orv::devinstall::setWindowsVersion("2000"));
    }
    void TearDown() override {
        if (view)
            view->WindDownSlots();
        view.reset();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // These globals outlive the view, so the wait goes on after reset(). It gives up after 20
        // s and unloads regardless, rather than hang the run.
        while ((g_nActiveSlots != 0 || g_bExiting) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        UnloadPacketDriver();
        orv::test::stopLanvox();
    }
    static void install(const std::string& name, const std::string& description) {
        orv::devinstall::InstallRequest request = orv::test::loopbackAdapter(name);
        request.description = description;
        ASSERT_TRUE(orv::devinstall::install(request));
    }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const ADAPTER_SLOT& slot : view->m_Slot)
            if (const auto* supplicant = static_cast<const CSupplicant*>(slot.pControl))
                found.push_back(supplicant->eapEntity.adapterName);
        // Sorting makes the result independent of slot order. "CardBus" sorts before "PCI", and a
        // bare description before the same one with " #2".
        std::sort(found.begin(), found.end());
        return found;
    }
};

TEST_F(AdapterNames, AdaptersOfOneDescriptionAreNumberedTheOthersKeepTheirs) {
    const std::string pci = "Orventa 802.11b Wireless PCI Adapter";
    const std::string cardBus = "Orventa 802.11b Wireless CardBus Adapter";
    install("wlan0", pci);
    install("wlan1", pci);
    install("wlan2", cardBus);
    install("wlan3", pci);
    view = std::make_unique<COrvWakeView>(std::make_unique<SilentTray>());
    LoadPacketDriver(); // as the first show does; starts the driver service
    // The test calls OnTimer itself instead of waiting for a real timer; names() is read straight
    // after, so the supplicants must exist when this one tick returns.
    view->m_nPollCountdown = 1;
    view->OnTimer();
    EXPECT_EQ(names(), (std::vector<std::string>{cardBus, pci, pci + " #2", pci + " #3"}));
}

} // namespace
