// Two adapters with EAP-TLS in one process, as QZ-Wake runs them: each bound
// to a veth pair of its own, joined to a network whose BSSID is the address of
// its own GnuTLS test authenticator. Both authenticate at the same time, over
// and over, each context with its own session. And while an EAP-TLS message
// box is up for the first adapter, the tray keeps ticking and a second adapter
// plugged in meanwhile gets its supplicant, which authenticates.
#include "adapter/packet_driver.h"
#include "monitor/controller.h"
#include "monitor/eap_prompts.h"
#include "monitor/link_monitor_resources.h"
#include "monitor/orv_wake_view.h"
#include "orvlib/layout.h"
#include "orvlib/scenario_file.h"
#include "orvlib/virtual_adapter.h"
#include "platform/foundation/suite_keys.h"
#include "platform/win32/reg_key.h"
#include "platform/win32/resources.h"
#include "supplicant/eap_tls.h"
#include "supplicant/supplicant.h"
#include "tests/gui/gui_test_helpers.h"
#include "tests/integration/eaptls_setup.h"
#include "tests/support/lanvox_support.h"
#include "tests/support/scenario_text.h"
#include "tests/support/temp_root.h"
#include "tests/support/veth_pair.h"
#include "tools/device_install.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using orv::test::Mac;
using orv::test::macText;

const char* const kStepFailed = "eaptls_build_next_packet fail";

// Two 802.1X networks, each with the address of one authenticator as BSSID.
std::string twoNetworks(const Mac& first, const Mac& second) {
    return orv::test::eapolScenario("two authenticators",
                                    {{"OV_Carrie", first}, {"OV_Dana", second}});
}

class TwoAdapters : public testing::Test {
protected:
    struct Side {
        Side(std::string name_, std::string ssid_)
            : name(std::move(name_)), ssid(std::move(ssid_)) {}
        std::string name;
        std::string ssid;
        std::unique_ptr<orv::test::VethPair> veth;
        std::string driver;
        std::string guid;
        orv::test::EapTlsSetup setup;
        std::unique_ptr<orv::test::EapTlsPeer> peer;
    };

    orv::test::TempRoot root;
    std::array<Side, 2> sides{Side{"wlan0", "OV_Carrie"}, Side{"wlan1", "OV_Dana"}};
    bool lanvoxStarted = false;
    std::vector<std::string> boxes; // "caption: text" of the boxes answered
    bool answerBoxes = true;
    QTimer answerer;

    // Each side's PKI and configuration file, and whether the second adapter
    // is plugged in at the start.
    virtual void prepare(Side& side, int index) {
        side.setup = orv::test::makeEapTlsSetup(root.path() / ("pki-" + std::to_string(index)),
                                                orv::test::EapTlsFault::None);
    }
    virtual bool secondPluggedAtStart() const { return true; }

    void SetUp() override {
        if (const std::string why = orv::test::namespaceTestsSkipReason(); !why.empty())
            GTEST_SKIP() << why;
        orv::res::setProgramTable(&kLinkMonitorResources);
        installLinkMonitorPrompts(); // the boxes, as QZ-Wake shows them
        ASSERT_TRUE(orv::devinstall::registerService("Lanvox"));
        ASSERT_TRUE(orv::devinstall::makeSuiteSettings("/bin/true"));
        std::string why;
        for (int i = 0; i < 2; ++i) {
            Side& side = sides[i];
            side.veth = orv::test::VethPair::make(why);
            ASSERT_TRUE(side.veth) << why;
            orv::devinstall::InstallRequest request;
            request.name = side.name;
            request.interfaceName = side.veth->adapterEnd();
            orv::vadapter::DeviceEntry entry;
            ASSERT_TRUE(orv::devinstall::install(request, &entry));
            side.driver = entry.driver;
            side.guid = orv::RegKey::open(HKEY_LOCAL_MACHINE, entry.driverKeyPath())
                            .string("NetCfgInstanceId")
                            .value_or("");
            prepare(side, i);
            side.peer = orv::test::EapTlsPeer::start(
                side.veth->peerNamespace(), orv::test::VethPair::peerEnd(),
                root.path() / ("peer-" + std::to_string(i)), side.setup.peer, why);
            ASSERT_TRUE(side.peer) << why;
        }
        ASSERT_TRUE(orv::vadapter::loadScenarioText(
            twoNetworks(sides[0].veth->peerAddress(), sides[1].veth->peerAddress())));
        ASSERT_TRUE(orv::test::startLanvox());
        lanvoxStarted = true;
        join(sides[0]);
        if (secondPluggedAtStart()) {
            join(sides[1]);
        } else {
            ASSERT_TRUE(orv::devinstall::setPlugged(sides[1].name, false));
        }
        for (int i = 0; i < (secondPluggedAtStart() ? 2 : 1); ++i)
            ASSERT_TRUE(waitFor([&] { return associated(sides[i]); })) << sides[i].name;
        QObject::connect(&answerer, &QTimer::timeout, &answerer, [this] { answerBox(); });
        answerer.start(5);
    }

    void TearDown() override {
        answerer.stop();
        if (lanvoxStarted)
            orv::test::stopLanvox();
        for (Side& side : sides) {
            side.peer.reset();
            side.veth.reset();
        }
    }

    static bool waitFor(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, orv::test::kWaitMs);
    }

    static std::unique_ptr<orv::vadapter::VirtualAdapter> virtualAdapter(const Side& side) {
        return orv::vadapter::VirtualAdapter::byDriverKey(side.driver);
    }
    static void join(const Side& side) {
        const auto adapter = virtualAdapter(side);
        ASSERT_TRUE(adapter);
        ASSERT_EQ(adapter->join(side.ssid), ERROR_SUCCESS);
    }
    static bool associated(const Side& side) {
        const auto adapter = virtualAdapter(side);
        return adapter && adapter->link().bssid == side.veth->peerAddress();
    }

    void answerBox() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!answerBoxes || !box || box->property("answered").toBool())
            return;
        box->setProperty("answered", true);
        boxes.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    }
};

bool authenticated(const CSupplicant& supplicant) {
    return supplicant.paeState == PaeState::Authenticated && supplicant.suppStatus == 1;
}

// Two CSupplicant contexts started together, each against its own server with
// its own CA: a handshake that took anything from the other context's would
// fail its checks. Twenty times over, new contexts each time.
TEST_F(TwoAdapters, BothAuthenticateWithEapTlsAtOnceTwentyTimes) {
    std::array<std::unique_ptr<CNdisAdaperNT>, 2> adapters;
    for (int i = 0; i < 2; ++i) {
        adapters[i] =
            std::make_unique<CNdisAdaperNT>(("\\Device\\Lanvox_" + sides[i].guid).c_str());
        ASSERT_TRUE(adapters[i]->Open());
        ASSERT_LT(sides[i].setup.configFile.string().size(), 80u);
    }
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::array<std::unique_ptr<CSupplicant>, 2> supplicants;
        for (int i = 0; i < 2; ++i)
            supplicants[i] = std::make_unique<CSupplicant>(adapters[i].get());
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(
                supplicants[i]->init_eapol("OV_Carrie", sides[i].setup.configFile.c_str(), 13), 0);
        const bool both = waitFor(
            [&] { return authenticated(*supplicants[0]) && authenticated(*supplicants[1]); });
        // Stopped on a worker, so that a box still up could be answered here.
        orv::test::Worker stopper(
            [&] { return supplicants[0]->cleanup_eapol() + supplicants[1]->cleanup_eapol(); });
        ASSERT_TRUE(stopper.waitProcessingEvents());
        ASSERT_TRUE(both) << sides[0].peer->log() << "\n" << sides[1].peer->log();
        ASSERT_TRUE(boxes.empty()) << boxes.front();
        for (const auto& supplicant : supplicants)
            EXPECT_FALSE(eaptls_context_session(&supplicant->eapEntity))
                << "wiped when the context ended";
    }
    for (const Side& side : sides)
        EXPECT_GE(side.peer->countLines("SUCCESS"), 20) << side.peer->log();
    for (auto& adapter : adapters)
        adapter->Close();
}

// The tray's icon calls, counted: each is one tick of the view.
class CountingTray : public TrayIcon {
public:
    explicit CountingTray(std::atomic<int>& ticks) : m_ticks(ticks) {}
    void add(const QIcon&, const QString&) override { ++m_ticks; }
    void modify(const QIcon&, const QString&) override { ++m_ticks; }
    void remove() override {}

private:
    std::atomic<int>& m_ticks;
};

// The first adapter's authenticator presents a server certificate of a CA
// that the configuration does not trust: the method shows its box. The second
// adapter is unplugged until the box is up.
class TwoAdaptersOneBox : public TwoAdapters {
protected:
    std::unique_ptr<COrvWakeView> view;

    void prepare(Side& side, int index) override {
        // One configuration file for every supplicant, as QZ-Wake has; the
        // first authenticator's server is of another PKI.
        side.setup = orv::test::makeEapTlsSetup(root.path() / ("pki-" + std::to_string(index)),
                                                orv::test::EapTlsFault::None);
        if (index == 1) {
            sides[0].setup.configFile = side.setup.configFile;
            LONG status = ERROR_SUCCESS;
            const auto key = orv::RegKey::create(HKEY_LOCAL_MACHINE,
                                                           orv::suite::kKey, &status);
            ASSERT_EQ(status, ERROR_SUCCESS);
            ASSERT_EQ(key.setDword("EapType", 13), ERROR_SUCCESS);
            ASSERT_EQ(key.setString("EapConfigFile", side.setup.configFile.string()),
                      ERROR_SUCCESS);
        }
    }
    bool secondPluggedAtStart() const override { return false; }

    void TearDown() override {
        answerBoxes = true;
        if (view) {
            view->WindDownSlots();
            view.reset();
            waitFor([] { return g_nActiveSlots == 0; });
            UnloadPacketDriver();
        }
        TwoAdapters::TearDown();
    }
};

// Fails the test loudly, rather than hanging it, when the GUI thread never
// comes back: with a lock held around the method while its box is up, the
// view's poll would wait for that lock on the very thread the box needs.
// What the test started outside the process is ended first.
class FreezeWatchdog {
public:
    FreezeWatchdog(std::chrono::seconds bound, std::function<void()> endChildren)
        : m_thread([this, bound, endChildren = std::move(endChildren)] {
              std::unique_lock lock(m_mutex);
              if (!m_changed.wait_for(lock, bound, [this] { return m_done; })) {
                  std::fprintf(stderr, "The GUI thread froze while the EAP-TLS box was up\n");
                  endChildren();
                  std::_Exit(1);
              }
          }) {}
    ~FreezeWatchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_thread;
};

TEST_F(TwoAdaptersOneBox, ASecondAdapterPluggedInWhileTheBoxIsUpAuthenticates) {
    ASSERT_TRUE(orv::devinstall::setWindowsVersion("2000"));
    g_nPrevAdapterCount = 0;
    std::atomic<int> ticks{0};
    view = std::make_unique<COrvWakeView>(std::make_unique<CountingTray>(ticks));
    ASSERT_TRUE(view->m_bRunSupplicant);

    // What happens while the box is up runs from this timer, inside the box's
    // own event loop.
    enum class Phase { WaitingForTheBox, Associating, WaitingForTheSecond, Done };
    Phase phase = Phase::WaitingForTheBox;
    QMessageBox* firstBox = nullptr;
    int ticksAtTheBox = 0;
    int ticksWhileUp = 0;
    bool secondAuthenticatedWhileUp = false;
    QElapsedTimer boxUp;
    answerBoxes = false;
    QTimer driver;
    // Gives up, with what was seen, when the second adapter takes longer than
    // the bound: the box is answered so that the test can go on.
    auto giveUp = [&](const char* waitingFor) {
        const auto* second = static_cast<const CSupplicant*>(view->m_Slot[1].pControl);
        ADD_FAILURE() << "while the box was up: no " << waitingFor << "; second supplicant "
                      << (second ? "in state " +
                                       std::to_string(static_cast<int>(second->paeState.load()))
                                 : std::string("not started"))
                      << "\n"
                      << sides[1].peer->log();
        phase = Phase::Done;
        answerBoxes = true;
    };
    QObject::connect(&driver, &QTimer::timeout, &driver, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (phase != Phase::WaitingForTheBox && phase != Phase::Done &&
            boxUp.elapsed() > orv::test::kWaitMs * 2) {
            giveUp(phase == Phase::Associating ? "association" : "authentication");
            return;
        }
        switch (phase) {
        case Phase::WaitingForTheBox:
            if (!box || box->windowTitle() != kStepFailed)
                return;
            firstBox = box;
            boxUp.start();
            ticksAtTheBox = ticks;
            // Plugged in and associating, as the user would do meanwhile.
            if (!orv::devinstall::setPlugged(sides[1].name, true))
                ADD_FAILURE() << "cannot plug " << sides[1].name;
            join(sides[1]);
            phase = Phase::Associating;
            return;
        case Phase::Associating:
            if (!associated(sides[1]))
                return;
            view->m_nPollCountdown = 22; // what the device-change notification does
            phase = Phase::WaitingForTheSecond;
            return;
        case Phase::WaitingForTheSecond: {
            if (box != firstBox) {
                ADD_FAILURE() << "the box closed before the second adapter was served";
                phase = Phase::Done;
                return;
            }
            const auto* second = static_cast<CSupplicant*>(view->m_Slot[1].pControl);
            if (!second || !authenticated(*second))
                return;
            secondAuthenticatedWhileUp = true;
            ticksWhileUp = ticks - ticksAtTheBox;
            phase = Phase::Done;
            answerBoxes = true; // this box and any later one
            return;
        }
        case Phase::Done:
            return;
        }
    });
    driver.start(10);

    {
        const FreezeWatchdog watchdog(90s, [this] {
            for (Side& side : sides)
                side.peer.reset();
            orv::test::stopLanvox();
        });
        view->OnShowWindow(); // loads the packet driver and starts the tick
        ASSERT_TRUE(QTest::qWaitFor([&] { return phase == Phase::Done; }, 60000))
            << "phase " << static_cast<int>(phase) << "\n"
            << sides[0].peer->log() << "\n"
            << sides[1].peer->log();
    }
    driver.stop();
    EXPECT_TRUE(secondAuthenticatedWhileUp) << sides[1].peer->log();
    EXPECT_GT(ticksWhileUp, 0) << "the tray did not tick while the box was up";
    EXPECT_EQ(sides[1].peer->waitForOutcome(), orv::test::EapOutcome::Success);
    // The box runs no event loop of its own: the answering timer answers it
    // on a later turn of this one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.empty(); }, orv::test::kWaitMs));
    EXPECT_EQ(boxes.front(), std::string(kStepFailed) + ": eaptls_decode_packet");
}

} // namespace
