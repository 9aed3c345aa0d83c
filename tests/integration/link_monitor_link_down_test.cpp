// End to end, as a user meets it: QZ-Wake on a display with a tray,
// authenticated by hostapd (EAP-MD5 on a veth pair, re-authenticating every
// 10 s), and then the adapter's interface set down for 3 s and up again, as
// a cable, a suspend and resume or a driver reset does. While the link is
// down the tray shows the steady logo; once it is up the icon animates again,
// the same supplicant answers the next re-authentication (the one the
// station's EAPOL-Start at the link's return brings, or hostapd's own) with
// the credentials it has (no dialog), the station stays authorized, and
// QZ-Wake holds as many threads as before.
#include "orvlib/OrvLib.h"
#include "tests/integration/supplicant_on_veth.h"
#include "tests/support/desktop_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using orv::test::Background;
using orv::test::shell;

constexpr int kReauthenticateSeconds = 10;

std::string windowNamed(const std::string& title) {
    std::string id = shell("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
    return id.substr(0, id.find('\n'));
}

long statusField(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(name + ":"))
            return std::stol(line.substr(name.size() + 1));
    return -1;
}

std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LinkMonitorLinkDown : public testing::Test {
protected:
    orv::test::TempRoot root;
    std::unique_ptr<orv::test::VethPair> veth;
    std::unique_ptr<orv::test::HostapdPeer> hostapd;
    std::unique_ptr<orv::test::DesktopSession> desktop;
    std::unique_ptr<Background> monitor;

    void SetUp() override {
        for (const std::string& why :
             {orv::test::namespaceTestsSkipReason(), orv::test::desktopToolsMissing()}) {
            if (why.empty())
                continue;
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
                FAIL() << why;
            GTEST_SKIP() << why;
        }
        std::string why;
        veth = orv::test::VethPair::make(why);
        ASSERT_TRUE(veth) << why;
        orv::devinstall::InstallRequest request;
        request.name = "wlan0";
        request.interfaceName = veth->adapterEnd();
        ASSERT_TRUE(orv::devinstall::install(request));
        ASSERT_TRUE(orv::devinstall::setWindowsVersion("2000"));
        ASSERT_TRUE(orv::devinstall::registerService("Lanvox"));
        ASSERT_TRUE(orv::devinstall::makeSuiteSettings("/bin/true"));
        ASSERT_TRUE(
            orv::vadapter::loadScenarioText(orv::test::hostapdScenario(veth->peerAddress())));
        ASSERT_EQ(orv::vadapter::VirtualAdapter::firstPresent()->disassociate(), ERROR_SUCCESS);
        hostapd = orv::test::HostapdPeer::start(
            veth->peerNamespace(), orv::test::VethPair::peerEnd(), root.path() / "hostapd",
            "alice", "secret", why, kReauthenticateSeconds);
        ASSERT_TRUE(hostapd) << why;
        desktop = orv::test::DesktopSession::start(root.path() / "runtime", why);
        ASSERT_TRUE(desktop) << why;
        monitor = std::make_unique<Background>(
            std::vector<std::string>{std::string(ORV_BIN_DIR) + "/QZ-Wake"});
        ASSERT_TRUE(orv::test::eventually([&] { return desktop->dockedIcon("QZ-Wake"); }, 30s))
            << "QZ-Wake's icon never docked";
    }

    void TearDown() override {
        monitor.reset();
        desktop.reset();
        hostapd.reset();
        veth.reset();
    }

    std::string station() const { return orv::test::macText(veth->adapterAddress()); }

    // Authentications hostapd completed so far.
    int authentications() const {
        const std::string log = hostapd->log();
        int count = 0;
        for (auto at = log.find("authenticated - EAP type"); at != std::string::npos;
             at = log.find("authenticated - EAP type", at + 1))
            ++count;
        return count;
    }

    // How many different pictures the docked icon shows in looks a quarter
    // second apart for `span` (kept as artefacts): one for the steady logo,
    // more while it animates (a round of its frames takes 7.5 s).
    std::size_t iconPictures(const std::string& name, std::chrono::seconds span = 8s) {
        const auto icon = desktop->dockedIcon("QZ-Wake");
        if (!icon)
            return 0;
        std::set<std::string> pictures;
        for (int look = 0; look < span / 250ms; ++look) {
            const std::string file = name + "-" + std::to_string(look) + ".png";
            desktop->screenshot(file, *icon);
            pictures.insert(fileBytes(orv::test::artefactPath(file)));
            std::this_thread::sleep_for(250ms);
        }
        return pictures.size();
    }
};

TEST_F(LinkMonitorLinkDown, AnAuthenticatedAdapterAnswersTheNextReauthenticationAfterALinkDownAndUp) {
    ASSERT_EQ(OV_Initialize(1), 1);
    OV_SetSSID("OV_Carrie");
    std::string dialog;
    ASSERT_TRUE(orv::test::eventually(
        [&] { return !(dialog = windowNamed("EAP-MD5 Authentication")).empty(); }, 30s))
        << hostapd->log();
    shell("xdotool windowfocus --sync " + dialog + " type --delay 20 alice");
    shell("xdotool key --window " + dialog + " Tab");
    shell("xdotool windowfocus --sync " + dialog + " type --delay 20 secret");
    shell("xdotool key --window " + dialog + " Return");
    std::string box;
    ASSERT_TRUE(
        orv::test::eventually([&] { return !(box = windowNamed("EAP Message")).empty(); }, 30s));
    ASSERT_TRUE(orv::test::eventually(
        [&] {
            shell("xdotool windowfocus --sync " + box + " key Return 2>/dev/null");
            return windowNamed("EAP Message").empty();
        },
        30s));
    ASSERT_TRUE(orv::test::eventually([&] { return hostapd->authorized(station()); }, 30s))
        << hostapd->log();

    const pid_t qzWake = monitor->pid();
    // Settled: the dialog and the box have come and gone.
    std::this_thread::sleep_for(2s);
    const long threadsBefore = statusField(qzWake, "Threads");
    EXPECT_GT(iconPictures("link-up-before"), 1u) << "the icon animates while connected";

    ASSERT_TRUE(veth->setAdapterEndUp(false));
    const auto down = Clock::now();
    EXPECT_EQ(iconPictures("link-down", 2s), 1u) << "the steady logo while the link is down";
    std::this_thread::sleep_until(down + 3s);
    const int authenticationsAtUp = authentications();
    ASSERT_TRUE(veth->setAdapterEndUp(true));

    // hostapd's next re-authentication is answered, without a dialog, and the
    // port stays authorized.
    ASSERT_TRUE(orv::test::eventually(
        [&] {
            EXPECT_TRUE(windowNamed("EAP-MD5 Authentication").empty()) << "a dialog asked again";
            return authentications() > authenticationsAtUp;
        },
        std::chrono::seconds(3 * kReauthenticateSeconds)))
        << hostapd->log();
    EXPECT_TRUE(hostapd->authorized(station())) << hostapd->log();
    EXPECT_GT(iconPictures("link-up-after"), 1u) << "the icon animates again";
    // One more round, to see it hold.
    const int authenticationsAfter = authentications();
    ASSERT_TRUE(orv::test::eventually([&] { return authentications() > authenticationsAfter; },
                                      std::chrono::seconds(3 * kReauthenticateSeconds)))
        << hostapd->log();
    EXPECT_TRUE(hostapd->authorized(station()));
    EXPECT_TRUE(windowNamed("EAP-MD5 Authentication").empty()) << "a dialog asked again";

    // A longer outage, for a whole round of the icon's frames: it stands still
    // throughout, and animates again once the link is back.
    ASSERT_TRUE(veth->setAdapterEndUp(false));
    EXPECT_EQ(iconPictures("link-down-long"), 1u) << "the steady logo while the link is down";
    ASSERT_TRUE(veth->setAdapterEndUp(true));
    EXPECT_GT(iconPictures("link-up-at-last"), 1u) << "the icon animates again";

    EXPECT_TRUE(orv::test::eventually(
        [&] { return statusField(qzWake, "Threads") == threadsBefore; }, 10s))
        << "threads: " << threadsBefore << " before, " << statusField(qzWake, "Threads")
        << " now";
    std::cout << "QZ-Wake: threads " << threadsBefore << " -> " << statusField(qzWake, "Threads")
              << "; down at 0 s, up at 3 s, re-authenticated " << authentications() - authenticationsAtUp
              << " times since" << std::endl;
}

} // namespace
