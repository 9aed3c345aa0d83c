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
#include "tests/integration/link_monitor_on_desktop.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using orv::test::shell;
using orv::test::statusField;
using orv::test::windowTitled;

constexpr int kReauthenticateSeconds = 10;

std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LinkMonitorLinkDown : public orv::test::LinkMonitorOnVeth {
protected:
    bool startAuthenticator(std::string& why) override {
        hostapd = orv::test::HostapdPeer::start(veth->peerNamespace(),
                                                orv::test::VethPair::peerEnd(),
                                                root.path() / "hostapd", "alice", "secret", why,
                                                kReauthenticateSeconds);
        return hostapd != nullptr;
    }

    // Authentications hostapd completed so far.
    int authentications() const {
        return orv::test::occurrences(hostapd->log(), "authenticated - EAP type");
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
    const std::string dialog = windowOnceUp("EAP-MD5 Authentication");
    ASSERT_FALSE(dialog.empty()) << hostapd->log();
    orv::test::typeCredentials(dialog, "alice", "secret");
    const std::string box = windowOnceUp("EAP Message");
    ASSERT_FALSE(box.empty()) << hostapd->log();
    ASSERT_TRUE(eventually([&] {
        shell("xdotool windowfocus --sync " + box + " key Return 2>/dev/null");
        return windowTitled("EAP Message").empty();
    }));
    ASSERT_TRUE(eventually([&] { return hostapd->authorized(station()); })) << hostapd->log();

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
    const auto up = Clock::now();

    // The next re-authentication (the one the station's EAPOL-Start at the
    // link's return brings, or hostapd's own) is answered without a dialog,
    // and the port stays authorized.
    ASSERT_TRUE(orv::test::eventually(
        [&] {
            EXPECT_TRUE(windowTitled("EAP-MD5 Authentication").empty()) << "a dialog asked again";
            return authentications() > authenticationsAtUp;
        },
        std::chrono::seconds(3 * kReauthenticateSeconds)))
        << hostapd->log();
    const double answeredAfter = std::chrono::duration<double>(Clock::now() - up).count();
    EXPECT_TRUE(hostapd->authorized(station())) << hostapd->log();
    EXPECT_GT(iconPictures("link-up-after"), 1u) << "the icon animates again";
    // One more round, to see it hold.
    const int authenticationsAfter = authentications();
    ASSERT_TRUE(orv::test::eventually([&] { return authentications() > authenticationsAfter; },
                                      std::chrono::seconds(3 * kReauthenticateSeconds)))
        << hostapd->log();
    EXPECT_TRUE(hostapd->authorized(station()));
    EXPECT_TRUE(windowTitled("EAP-MD5 Authentication").empty()) << "a dialog asked again";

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
              << "; link up to authenticated again " << answeredAfter << " s; "
              << authentications() - authenticationsAtUp << " authentications since" << std::endl;
}

} // namespace
