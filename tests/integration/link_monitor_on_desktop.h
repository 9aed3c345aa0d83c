// The set-up the link monitor's end-to-end tests share, as SupplicantOnVeth
// is the supplicant's: a machine root with the machine's settings (Windows
// version, the Lanvox service, the suite's settings), adapters bound to veth
// pairs whose other ends, in network namespaces, run authenticators, a
// desktop with a tray, and QZ-Wake on it. LinkMonitorOnVeth is the usual
// case: one adapter "wlan0" in range of hostapd with EAP-MD5 ("alice",
// "secret"), QZ-Wake's icon docked.
#pragma once

#include "tests/integration/supplicant_on_veth.h"
#include "tests/support/desktop_session.h"
#include "tests/support/observed.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace orv::test {

// The machine settings QZ-Wake runs with ("orvdev winver", the Lanvox
// service, "orvdev settings"). False, with the reason, on failure.
bool setUpLinkMonitorMachine(const char* windowsVersion, std::string& why);

// Adapter "wlan0" bound to the veth pair's adapter end, and a scenario with
// the one 802.1X network "OV_Carrie" whose BSSID is the peer's address, not
// joined yet. False, with the reason, on failure.
bool installAdapterInRangeOf(const VethPair& veth, std::string& why);

// Types the user's name, Tab, the password and Return into the credentials
// dialog's window, as a user does, a key every `delayMs`.
void typeCredentials(const std::string& dialog, const std::string& user,
                     const std::string& password, int delayMs = 20);

class LinkMonitorOnDesktop : public testing::Test {
protected:
    TempRoot root;
    std::unique_ptr<DesktopSession> desktop;
    std::unique_ptr<Background> monitor;
    // How long and how often the fixture's waits look.
    std::chrono::milliseconds waitBound = std::chrono::seconds(30);
    std::chrono::milliseconds pollEvery = std::chrono::milliseconds(100);

    // Skips the test (fails it with CI=true) where it cannot run: not root,
    // or a desktop tool missing. The caller returns when IsSkipped() or
    // HasFatalFailure().
    static void skipWhereItCannotRun();

    // The desktop, then QZ-Wake on it; with `untilDocked`, until its icon docks.
    void startMonitor(bool untilDocked);

    void TearDown() override {
        monitor.reset(); // it stops the supplicants and the packet driver service
        desktop.reset();
    }

    template <typename Condition> bool eventually(Condition condition) const {
        return orv::test::eventually(condition, waitBound, pollEvery);
    }

    // The window titled so once it is up; empty when it did not come.
    std::string windowOnceUp(const std::string& title) const;
};

class LinkMonitorOnVeth : public LinkMonitorOnDesktop {
protected:
    std::unique_ptr<VethPair> veth;
    std::unique_ptr<HostapdPeer> hostapd;

    void SetUp() override;

    void TearDown() override {
        LinkMonitorOnDesktop::TearDown();
        hostapd.reset();
        veth.reset();
    }

    // The machine setting QZ-Wake runs on ("orvdev winver").
    virtual const char* windowsVersion() const { return "2000"; }

    // hostapd with EAP-MD5 by default; false, with the reason, when it cannot start.
    virtual bool startAuthenticator(std::string& why);

    std::string station() const { return macText(veth->adapterAddress()); }
};

} // namespace orv::test
