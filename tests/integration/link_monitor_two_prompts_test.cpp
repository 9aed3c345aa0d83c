// End to end, as a user meets it: QZ-Wake on a display with a tray, two
// adapters on two veth pairs, each in range of its own hostapd with EAP-MD5
// and a user and password of its own (a crossed answer fails). Both
// authenticators ask for the identity at once; QZ-Wake shows one credentials
// dialog at a time, its title naming the adapter it is for; the user answers
// them one after the other and both stations are authorized. With the first
// dialog cancelled, the other adapter still authenticates. Screenshots are
// kept in the build folder's test-artefacts.
#include "orvlib/scenario_file.h"
#include "orvlib/virtual_adapter.h"
#include "tests/integration/link_monitor_on_desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using orv::test::shell;

constexpr const char* kCredentials = "EAP-MD5 Authentication";
const orv::test::Geometry kScreen{0, 0, 800, 600};

// Two 802.1X networks, each with the address of one authenticator as BSSID.
std::string twoNetworks(const orv::test::Mac& first, const orv::test::Mac& second) {
    return orv::test::eapolScenario("two authenticators",
                                    {{"OV_Carrie", first}, {"OV_Dana", second}});
}

// What the user does until the test has seen what it waits for or the bound
// runs out: answers each credentials dialog for the adapter its title names
// (cancels those of `cancelled`) and presses Enter on each outcome box. An
// authenticator asks again while its dialog waits its turn, so an adapter may
// be asked more than once; prompts stay one at a time throughout.
struct Session {
    std::vector<int> prompts;   // the side of each credentials dialog, in turn
    std::vector<int> successes; // the side of each "Authentication Success" box
    std::vector<int> failures;  // the side of each "Authentication Failure" box
};

class LinkMonitorTwoPrompts : public orv::test::LinkMonitorOnDesktop {
protected:
    struct Side {
        std::string name;
        std::string description;
        std::string ssid;
        std::string user;
        std::string password;
        std::unique_ptr<orv::test::VethPair> veth = {};
        std::string driver = {};
        std::unique_ptr<orv::test::HostapdPeer> hostapd = {};

        // What the prompts for this adapter are titled while two are served.
        std::string title(const std::string& caption) const {
            return caption + " - " + description;
        }
        bool authorized() const {
            return hostapd->authorized(orv::test::macText(veth->adapterAddress()));
        }
        bool askedForIdentity() const {
            return hostapd->log().find("CTRL-EVENT-EAP-PROPOSED-METHOD vendor=0 method=1") !=
                   std::string::npos;
        }
    };

    std::array<Side, 2> sides{
        Side{"wlan0", "Orventa 802.11b Wireless PCI Adapter", "OV_Carrie", "alice", "secret"},
        Side{"wlan1", "Orventa 802.11b Wireless CardBus Adapter", "OV_Dana", "bob", "b0b-pass"}};

    void SetUp() override {
        skipWhereItCannotRun();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::string why;
        ASSERT_TRUE(orv::test::setUpLinkMonitorMachine("2000", why)) << why;
        for (Side& side : sides) {
            side.veth = orv::test::VethPair::make(why);
            ASSERT_TRUE(side.veth) << why;
            orv::devinstall::InstallRequest request;
            request.name = side.name;
            request.interfaceName = side.veth->adapterEnd();
            request.description = side.description;
            orv::vadapter::DeviceEntry entry;
            ASSERT_TRUE(orv::devinstall::install(request, &entry));
            side.driver = entry.driver;
            side.hostapd = orv::test::HostapdPeer::start(
                side.veth->peerNamespace(), orv::test::VethPair::peerEnd(),
                root.path() / ("hostapd-" + side.name), side.user, side.password, why);
            ASSERT_TRUE(side.hostapd) << why;
        }
        ASSERT_TRUE(orv::vadapter::loadScenarioText(
            twoNetworks(sides[0].veth->peerAddress(), sides[1].veth->peerAddress())));
        // Both in range before QZ-Wake starts: their supplicants start together.
        for (const Side& side : sides) {
            const auto adapter = orv::vadapter::VirtualAdapter::byDriverKey(side.driver);
            ASSERT_TRUE(adapter);
            ASSERT_EQ(adapter->join(side.ssid), ERROR_SUCCESS);
        }
        startMonitor(false);
    }

    void TearDown() override {
        if (HasFailure() && desktop)
            desktop->screenshot("two-prompts-failure.png", kScreen);
        LinkMonitorOnDesktop::TearDown();
        for (Side& side : sides) {
            side.hostapd.reset();
            side.veth.reset();
        }
    }

    std::string logs() const { return sides[0].hostapd->log() + "\n" + sides[1].hostapd->log(); }

    // The side whose prompt with this caption is up now, with its window; at
    // most one prompt is up at a time.
    struct Shown {
        int side = -1;
        std::string window;
    };
    Shown shownPrompt(const std::string& caption) const {
        Shown shown;
        for (int i = 0; i < 2; ++i) {
            if (const std::string id = orv::test::windowTitled(sides[i].title(caption));
                !id.empty()) {
                EXPECT_EQ(shown.side, -1) << "two prompts up at once";
                shown = {i, id};
            }
        }
        return shown;
    }

    // Types as a user does, into the dialog with the keyboard focus.
    void answer(const Shown& prompt) const {
        const Side& side = sides[prompt.side];
        shell("xdotool windowfocus --sync " + prompt.window + " type --delay 20 '" + side.user +
              "'; xdotool key Tab; xdotool type --delay 20 '" + side.password +
              "'; xdotool key Return");
    }
    void cancel(const Shown& prompt) const {
        shell("xdotool windowfocus --sync " + prompt.window + " key Escape");
    }
    // See Session; `cancelled` is the side whose dialogs are cancelled (-1: none).
    template <typename Done> Session run(int cancelled, Done done) const {
        Session session;
        const auto deadline = std::chrono::steady_clock::now() + orv::test::scaled(90s);
        while (!done(session) && std::chrono::steady_clock::now() < deadline) {
            int up = 0;
            for (const char* caption : {kCredentials, "EAP Message", "EAP Authentication"})
                for (const Side& side : sides)
                    up += orv::test::windowTitled(side.title(caption)).empty() ? 0 : 1;
            EXPECT_LE(up, 1) << "two prompts up at once";
            if (const Shown prompt = shownPrompt(kCredentials); prompt.side >= 0) {
                const std::size_t turn = session.prompts.size();
                session.prompts.push_back(prompt.side);
                if (turn < 2)
                    desktop->screenshot("two-prompts-" +
                                            std::string(cancelled < 0 ? "" : "cancel-") +
                                            std::to_string(turn) + ".png",
                                        kScreen);
                if (prompt.side == cancelled)
                    cancel(prompt);
                else
                    answer(prompt);
                if (!gone(prompt)) {
                    desktop->screenshot("two-prompts-stuck-" + std::to_string(turn) + ".png",
                                        kScreen);
                    ADD_FAILURE() << "the answered dialog stayed up";
                }
            } else if (const Shown box = shownPrompt("EAP Message"); box.side >= 0) {
                session.successes.push_back(box.side);
                desktop->screenshot("two-prompts-" + std::string(cancelled < 0 ? "" : "cancel-") +
                                        "success-" + std::to_string(session.successes.size()) +
                                        ".png",
                                    kScreen);
                shell("xdotool windowfocus --sync " + box.window + " key Return");
                EXPECT_TRUE(gone(box));
            } else if (const Shown box = shownPrompt("EAP Authentication"); box.side >= 0) {
                session.failures.push_back(box.side);
                shell("xdotool windowfocus --sync " + box.window + " key Return");
                EXPECT_TRUE(gone(box));
            } else {
                std::this_thread::sleep_for(100ms);
            }
        }
        return session;
    }

    // Whether the prompt's window goes away, within the usual bound.
    bool gone(const Shown& prompt) const {
        return eventually([&] {
            std::istringstream ids(shell("xdotool search --onlyvisible --name '.' 2>/dev/null"));
            for (std::string id; ids >> id;)
                if (id == prompt.window)
                    return false;
            return true;
        });
    }
};

TEST_F(LinkMonitorTwoPrompts, BothAskAtOnceAndEachAnswerReachesItsAdapter) {
    // Both authenticators have asked before the user answers anything.
    ASSERT_TRUE(eventually([&] {
        return sides[0].askedForIdentity() && sides[1].askedForIdentity();
    })) << logs();
    const Session session = run(-1, [&](const Session& now) {
        return sides[0].authorized() && sides[1].authorized() && now.successes.size() >= 2;
    });
    ASSERT_GE(session.prompts.size(), 2u) << desktop->windowTree();
    EXPECT_NE(session.prompts[0], session.prompts[1])
        << "the second dialog shown is the other adapter's, asked at the same time";
    EXPECT_TRUE(session.failures.empty()) << "an answer reached the wrong adapter";
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(sides[i].authorized()) << sides[i].name << "\n" << sides[i].hostapd->log();
        EXPECT_NE(std::find(session.successes.begin(), session.successes.end(), i),
                  session.successes.end())
            << "no \"Authentication Success\" box for " << sides[i].name;
    }
}

TEST_F(LinkMonitorTwoPrompts, CancellingOnePromptLeavesTheOtherToAuthenticate) {
    ASSERT_TRUE(eventually([&] {
        return sides[0].askedForIdentity() && sides[1].askedForIdentity();
    })) << logs();
    // The first dialog to come up is cancelled, and every later one for that adapter.
    int cancelled = -1;
    eventually([&] { return (cancelled = shownPrompt(kCredentials).side) >= 0; });
    ASSERT_GE(cancelled, 0) << desktop->windowTree();
    const Side& other = sides[1 - cancelled];
    const Session session = run(cancelled, [&](const Session& now) {
        return other.authorized() && !now.successes.empty();
    });
    ASSERT_GE(session.prompts.size(), 2u) << desktop->windowTree();
    EXPECT_EQ(session.prompts[0], cancelled);
    EXPECT_EQ(session.prompts[1], 1 - cancelled);
    EXPECT_TRUE(other.authorized()) << other.hostapd->log();
    EXPECT_EQ(session.successes, std::vector<int>{1 - cancelled});
    EXPECT_FALSE(sides[cancelled].authorized()) << "the cancelled adapter sent no identity";
}

} // namespace
