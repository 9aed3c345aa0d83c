// End to end, as a user would: QZ-Wake on a display with a tray, its adapter
// bound to one end of a veth pair whose other end, in a network namespace,
// runs hostapd with EAP-MD5. The adapter associates through OrvLib; the user
// types the name and password into "EAP-MD5 Authentication"; the outcome box
// shows, hostapd authorizes the station and the tray animates. Unplugging the
// adapter stops the supplicant; plugging it in starts a new one. Set to
// EAP-TLS, QZ-Wake authenticates to the GnuTLS test authenticator without
// asking the user anything. On Windows 98 QZ-Wake loads the packet driver
// itself, by opening it, and unloads it as it exits.
#include "orvlib/OrvLib.h"
#include "platform/win32/reg_key.h"
#include "platform/foundation/suite_keys.h"
#include "tests/integration/eaptls_setup.h"
#include "tests/integration/link_monitor_on_desktop.h"
#include "tests/support/lanvox_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using orv::test::shell;

class LinkMonitorAuthentication : public orv::test::LinkMonitorOnVeth {
protected:
    // Associates through the adapter control library, as the utility does.
    static void associate() {
        ASSERT_EQ(OV_Initialize(1), 1);
        OV_SetSSID("OV_Carrie");
    }

    // Types into the credentials dialog once it is up.
    void answerCredentials(const std::string& password, const std::string& shot) {
        const std::string dialog = windowOnceUp("EAP-MD5 Authentication");
        ASSERT_FALSE(dialog.empty()) << "the credentials dialog did not come up\n"
                                     << hostapd->log();
        desktop->screenshot(shot, {0, 0, 800, 600});
        orv::test::typeCredentials(dialog, "alice", password);
    }

    // The outcome box's window, once it is up.
    std::string outcomeBox(const std::string& caption) { return windowOnceUp(caption); }
};

TEST_F(LinkMonitorAuthentication, RightPasswordAuthorizesAndTheTrayAnimates) {
    associate();
    answerCredentials("secret", "authentication-dialog.png");
    const std::string box = outcomeBox("EAP Message");
    ASSERT_FALSE(box.empty()) << "no \"Authentication Success\" box\n" << hostapd->log();
    desktop->screenshot("authentication-success.png", {0, 0, 800, 600});
    EXPECT_TRUE(eventually([&] {
        return hostapd->authorized(station());
    })) << hostapd->log();
    shell("xdotool key --window " + box + " Return");

    // Connected: within a cycle of 7.5 s the picture changes (logo, then the
    // antenna with its waves).
    std::set<std::string> pictures;
    for (int shot = 0; shot < 10; ++shot) {
        const std::string name = "authenticated-tray-" + std::to_string(shot) + ".png";
        desktop->screenshot(name, {700, 0, 100, 32});
        std::ifstream file(orv::test::artefactPath(name), std::ios::binary);
        pictures.insert(std::string(std::istreambuf_iterator<char>(file), {}));
        std::this_thread::sleep_for(800ms);
    }
    EXPECT_GE(pictures.size(), 2u) << "the tray icon did not animate";

    // Unplugged: the tray drops the icon and the slot's supplicant stops.
    ASSERT_EQ(orv::test::runProgram("orvdev", {"unplug", "wlan0"}).exitCode, 0);
    EXPECT_TRUE(eventually([&] { return !desktop->dockedIcon("QZ-Wake"); }));
    // Plugged in again: a new supplicant asks for the credentials anew.
    ASSERT_EQ(orv::test::runProgram("orvdev", {"plug", "wlan0"}).exitCode, 0);
    associate();
    answerCredentials("secret", "authentication-dialog-again.png");
    EXPECT_FALSE(outcomeBox("EAP Message").empty()) << hostapd->log();
}

TEST_F(LinkMonitorAuthentication, WrongPasswordShowsTheFailure) {
    associate();
    answerCredentials("wrong", "authentication-dialog-wrong.png");
    const std::string box = outcomeBox("EAP Authentication");
    EXPECT_FALSE(box.empty()) << "no \"Authentication Failure\" box\n" << hostapd->log();
    desktop->screenshot("authentication-failure.png", {0, 0, 800, 600});
    EXPECT_FALSE(hostapd->authorized(station()));
}

// The same on Windows 98, where there is no service control: QZ-Wake's
// first open of "\\.\Lanvox9x.VXD" loads the packet driver, and closing its
// last handle, as QZ-Wake exits, unloads it.
class LinkMonitorOnWindows98 : public LinkMonitorAuthentication {
protected:
    const char* windowsVersion() const override { return "98"; }
};

TEST_F(LinkMonitorOnWindows98, LoadsTheDriverAuthenticatesAndUnloadsItAtExit) {
    EXPECT_TRUE(eventually([] { return orv::test::lanvoxPid() != 0; }))
        << "QZ-Wake did not load the packet driver";
    associate();
    answerCredentials("secret", "authentication-dialog-98.png");
    const std::string box = outcomeBox("EAP Message");
    ASSERT_FALSE(box.empty()) << "no \"Authentication Success\" box\n" << hostapd->log();
    desktop->screenshot("authentication-success-98.png", {0, 0, 800, 600});
    EXPECT_TRUE(eventually([&] {
        return hostapd->authorized(station());
    })) << hostapd->log();
    shell("xdotool key --window " + box + " Return");

    monitor.reset();
    EXPECT_TRUE(eventually([] { return orv::test::lanvoxPid() == 0; }))
        << "the packet driver stayed loaded after QZ-Wake exited";
}

// QZ-Wake set to EAP-TLS through its settings, against the GnuTLS authenticator.
class LinkMonitorEapTls : public LinkMonitorAuthentication {
protected:
    std::unique_ptr<orv::test::EapTlsPeer> peer;
    orv::test::EapTlsFault fault = orv::test::EapTlsFault::None;

    bool startAuthenticator(std::string& why) override {
        const orv::test::EapTlsSetup setup = orv::test::makeEapTlsSetup(root.path() / "pki", fault);
        LONG status = ERROR_SUCCESS;
        const auto key =
            orv::RegKey::create(HKEY_LOCAL_MACHINE, orv::suite::kKey, &status);
        if (status != ERROR_SUCCESS || key.setDword("EapType", 13) != ERROR_SUCCESS ||
            key.setString("EapConfigFile", setup.configFile.string()) != ERROR_SUCCESS) {
            why = "cannot set the EAP settings";
            return false;
        }
        peer = orv::test::EapTlsPeer::start(veth->peerNamespace(), orv::test::VethPair::peerEnd(),
                                            root.path() / "peer", setup.peer, why);
        return peer != nullptr;
    }

    void TearDown() override {
        LinkMonitorAuthentication::TearDown();
        peer.reset();
    }

    int successes() const { return orv::test::occurrences(peer->log(), "SUCCESS"); }
};

TEST_F(LinkMonitorEapTls, AuthenticatesWithoutAskingAndAgainAfterReplugging) {
    associate();
    ASSERT_EQ(peer->waitForOutcome(orv::test::scaled(30s)), orv::test::EapOutcome::Success)
        << peer->log();
    EXPECT_EQ(peer->negotiatedSuite(), 0x0004);
    EXPECT_TRUE(orv::test::windowTitled("EAP-MD5 Authentication").empty());
    desktop->screenshot("eaptls-authenticated.png", {0, 0, 800, 600});

    // A new supplicant after the adapter comes back completes a new handshake.
    ASSERT_EQ(orv::test::runProgram("orvdev", {"unplug", "wlan0"}).exitCode, 0);
    EXPECT_TRUE(eventually([&] { return !desktop->dockedIcon("QZ-Wake"); }));
    ASSERT_EQ(orv::test::runProgram("orvdev", {"plug", "wlan0"}).exitCode, 0);
    associate();
    EXPECT_TRUE(eventually([&] { return successes() >= 2; })) << peer->log();
    EXPECT_TRUE(orv::test::windowTitled("EAP-MD5 Authentication").empty());
}

class LinkMonitorEapTlsUntrustedServer : public LinkMonitorEapTls {
protected:
    LinkMonitorEapTlsUntrustedServer() { fault = orv::test::EapTlsFault::UntrustedServer; }
};

TEST_F(LinkMonitorEapTlsUntrustedServer, ShowsTheFailedStep) {
    associate();
    EXPECT_FALSE(outcomeBox("eaptls_build_next_packet fail").empty()) << peer->log();
    desktop->screenshot("eaptls-untrusted-server.png", {0, 0, 800, 600});
    EXPECT_NE(peer->waitForOutcome(1s), orv::test::EapOutcome::Success);
}

} // namespace
