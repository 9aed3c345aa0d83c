// The set-up the supplicant's end-to-end tests and benchmark share: a machine
// root, a veth pair, the virtual adapter bound to its end with one network
// whose BSSID is the authenticator's address, the Lanvox service, hostapd (or
// another authenticator) in the peer's namespace, and a CSupplicant on a
// CNdisAdaperNT. The credentials dialog and the outcome boxes are answered
// from a GUI timer through Qt Test.
#pragma once

#include "adapter/ndis_adapter.h"
#include "monitor/eap_prompts.h"
#include "orvlib/scenario_file.h"
#include "orvlib/virtual_adapter.h"
#include "platform/gui/dialog_builder.h"
#include "platform/win32/reg_key.h"
#include "platform/win32/win_ui.h"
#include "supplicant/supplicant.h"
#include "tests/gui/gui_test_helpers.h"
#include "tests/support/hostapd_peer.h"
#include "tests/support/lanvox_support.h"
#include "tests/support/scenario_text.h"
#include "tests/support/temp_root.h"
#include "tests/support/veth_pair.h"
#include "tools/device_install.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace orv::test {

inline std::string hostapdScenario(const Mac& bssid) {
    return eapolScenario("hostapd", {{"OV_Carrie", bssid}});
}

class SupplicantOnVeth : public testing::Test {
protected:
    TempRoot root;
    std::unique_ptr<VethPair> veth;
    std::unique_ptr<HostapdPeer> hostapd;
    std::unique_ptr<vadapter::VirtualAdapter> virtualAdapter;
    std::unique_ptr<CNdisAdaperNT> adapter;
    std::unique_ptr<CSupplicant> supplicant;
    std::string guid;
    Mac station{};
    bool lanvoxStarted = false;

    // The password typed into every showing of the dialog (user "alice"): an
    // authenticator may ask for the identity more than once before the challenge.
    std::string password = "secret";
    int dialogsAnswered = 0;
    std::vector<std::string> boxes;
    QTimer answerer;

    void SetUp() override {
        if (const std::string why = namespaceTestsSkipReason(); !why.empty())
            GTEST_SKIP() << why;
        res::setProgramTable(programResources());
        installLinkMonitorPrompts(); // the dialog and the boxes, as QZ-Wake shows them
        std::string why;
        veth = VethPair::make(why);
        ASSERT_TRUE(veth) << why;
        station = veth->adapterAddress();
        ASSERT_TRUE(devinstall::registerService("Lanvox"));
        devinstall::InstallRequest request;
        request.name = "wlan0";
        request.interfaceName = veth->adapterEnd();
        vadapter::DeviceEntry entry;
        ASSERT_TRUE(devinstall::install(request, &entry));
        guid = orv::RegKey::open(HKEY_LOCAL_MACHINE, entry.driverKeyPath())
                   .string("NetCfgInstanceId")
                   .value_or("");
        ASSERT_TRUE(vadapter::loadScenarioText(hostapdScenario(veth->peerAddress())));
        virtualAdapter = vadapter::VirtualAdapter::firstPresent();
        ASSERT_TRUE(virtualAdapter);
        ASSERT_EQ(virtualAdapter->disassociate(), ERROR_SUCCESS);
        ASSERT_TRUE(startAuthenticator(why)) << why;
        ASSERT_TRUE(startService());
        lanvoxStarted = true;
        adapter = std::make_unique<CNdisAdaperNT>(("\\Device\\Lanvox_" + guid).c_str());
        ASSERT_TRUE(adapter->Open());
        if (associateInSetUp())
            associate();
        QObject::connect(&answerer, &QTimer::timeout, &answerer, [this] { answerModal(); });
        answerer.start(2);
    }

    void TearDown() override {
        answerer.stop();
        if (supplicant) {
            // Stop on a worker while the GUI thread answers what is still up.
            Worker stopper([&] { return supplicant->cleanup_eapol(); });
            (void)stopper.waitProcessingEvents();
        }
        supplicant.reset();
        if (adapter)
            adapter->Close();
        adapter.reset();
        if (lanvoxStarted)
            stopLanvox();
        hostapd.reset();
        veth.reset();
    }

    // The Lanvox service, through the service control by default.
    virtual bool startService() { return startLanvox(); }

    // Whether the adapter is associated before the test begins.
    virtual bool associateInSetUp() const { return true; }

    // Joins the authenticator's network and waits until the adapter reports its BSSID.
    void associate() {
        ASSERT_EQ(virtualAdapter->join("OV_Carrie"), ERROR_SUCCESS);
        ASSERT_TRUE(waitFor([&] { return bssid() == veth->peerAddress(); }));
    }

    // hostapd with EAP-MD5 by default; false, with the reason, when it cannot start.
    virtual bool startAuthenticator(std::string& why) {
        hostapd = HostapdPeer::start(veth->peerNamespace(), VethPair::peerEnd(),
                                     root.path() / "hostapd", "alice", "secret", why);
        return hostapd != nullptr;
    }

    // The link monitor's resources hold dialog 141.
    static const res::ResourceTable* programResources();

    Mac bssid() {
        OidRequest request{};
        AdapterRequest(adapter.get(), false, OID_802_11_BSSID, &request, 100);
        Mac mac{};
        std::copy(request.Data, request.Data + 6, mac.begin());
        return mac;
    }

    std::string stationText() const { return macText(station); }

    void startSupplicant() {
        supplicant = std::make_unique<CSupplicant>(adapter.get());
        ASSERT_EQ(supplicant->init_eapol("OV_Carrie", nullptr, 4), 0);
    }

    // Processes events until the condition holds, within a generous bound.
    static bool waitFor(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, kWaitMs);
    }

    void answerModal() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (!box->property("answered").toBool()) {
                box->setProperty("answered", true);
                boxes.push_back(box->windowTitle().toStdString() + ": " +
                                box->text().toStdString());
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            }
            return;
        }
        auto* dialog = qobject_cast<QDialog*>(modal);
        auto* user = dialog ? dialogItem<QLineEdit>(dialog, 1001) : nullptr;
        if (!user || dialog->property("answered").toBool())
            return;
        dialog->setProperty("answered", true);
        QTest::keyClicks(user, "alice");
        QTest::keyClicks(dialogItem<QLineEdit>(dialog, 1002), QString::fromStdString(password));
        ++dialogsAnswered;
        QTest::mouseClick(dialogItem<QPushButton>(dialog, IDOK), Qt::LeftButton);
    }
};

} // namespace orv::test
