// QZ-Wake against hostapd with a person who takes their time: the credentials
// dialog is answered 10 or 30 seconds after it comes up, by typing into it,
// while hostapd resends its Identity request. Exactly one dialog comes up
// for the authentication, and the port is authorized.
#include "orvlib/OrvLib.h"
#include "tests/integration/link_monitor_on_desktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using orv::test::shell;

class LinkMonitorSlowUser : public orv::test::LinkMonitorOnVeth,
                            public testing::WithParamInterface<int> {
protected:
    std::set<std::string> dialogsSeen;

    // Notes every credentials dialog that is up now.
    void lookForDialogs() {
        std::istringstream ids(shell(
            "xdotool search --onlyvisible --name '^EAP-MD5 Authentication$' 2>/dev/null"));
        for (std::string id; ids >> id;)
            dialogsSeen.insert(id);
    }
    void watchFor(std::chrono::seconds time) {
        const auto until = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < until) {
            lookForDialogs();
            std::this_thread::sleep_for(250ms);
        }
    }
};

TEST_P(LinkMonitorSlowUser, OneDialogAndAuthorized) {
    ASSERT_EQ(OV_Initialize(1), 1);
    OV_SetSSID("OV_Carrie");
    const std::string dialog = windowOnceUp("EAP-MD5 Authentication");
    ASSERT_FALSE(dialog.empty()) << "the credentials dialog did not come up\n" << hostapd->log();
    watchFor(std::chrono::seconds(GetParam())); // reading, thinking, typing
    desktop->screenshot("slow-user-" + std::to_string(GetParam()) + "s-dialog.png",
                        {0, 0, 800, 600});
    orv::test::typeCredentials(dialog, "alice", "secret", 60);
    EXPECT_TRUE(eventually([&] { return hostapd->authorized(station()); })) << hostapd->log();
    const std::string box = windowOnceUp("EAP Message");
    EXPECT_FALSE(box.empty()) << "no \"Authentication Success\" box\n" << hostapd->log();
    // What queued up behind the dialog has been answered by now.
    watchFor(3s);
    EXPECT_EQ(dialogsSeen.size(), 1u) << "credentials dialogs seen: " << dialogsSeen.size();
    EXPECT_TRUE(hostapd->authorized(station())) << hostapd->log();
    if (!box.empty())
        shell("xdotool key --window " + box + " Return");
}

INSTANTIATE_TEST_SUITE_P(AnswerAfter, LinkMonitorSlowUser, testing::Values(10, 30),
                         [](const auto& info) { return std::to_string(info.param) + "s"; });

} // namespace
