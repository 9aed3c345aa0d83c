// End to end, as a user meets it: QZ-Wake on a display with a tray,
// authenticated by hostapd (EAP-MD5, on a veth pair), and then the packet
// service lanvoxd killed with SIGKILL. QZ-Wake notices, starts the service
// again, opens its adapter anew and a new supplicant asks for the credentials
// once; hostapd authenticates the station again. Three times in one run, after
// which QZ-Wake holds as many threads and about as much memory as after the
// first authentication. The times from the kill to the dialog and from the
// answer to the new authentication are measured and printed.
#include "orvlib/OrvLib.h"
#include "tests/integration/link_monitor_on_desktop.h"
#include "tests/support/lanvox_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using orv::test::shell;

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

class LinkMonitorRecovery : public orv::test::LinkMonitorOnVeth {
protected:
    // The times measured below are read at 20 ms.
    LinkMonitorRecovery() { pollEvery = 20ms; }

    // Authentications hostapd completed so far.
    int authentications() const {
        return orv::test::occurrences(hostapd->log(), "authenticated - EAP type");
    }

    // Waits for the credentials dialog; its window, or empty.
    std::string credentialsDialog() { return windowOnceUp("EAP-MD5 Authentication"); }

    static void answer(const std::string& dialog) {
        orv::test::typeCredentials(dialog, "alice", "secret");
    }

    // Dismisses "Authentication Success" once it is up.
    bool dismissSuccess() {
        std::string box;
        if (!eventually([&] { return !(box = orv::test::windowTitled("EAP Message")).empty(); }))
            return false;
        return eventually([&] {
            shell("xdotool windowfocus --sync " + box + " key Return 2>/dev/null");
            return orv::test::windowTitled("EAP Message").empty();
        });
    }
};

TEST_F(LinkMonitorRecovery, KilledServiceRecoversThreeTimesWithOneDialogEach) {
    ASSERT_EQ(OV_Initialize(1), 1);
    OV_SetSSID("OV_Carrie");
    const std::string first = credentialsDialog();
    ASSERT_FALSE(first.empty()) << hostapd->log();
    answer(first);
    ASSERT_TRUE(dismissSuccess()) << hostapd->log();
    ASSERT_TRUE(eventually([&] {
        return authentications() == 1 && hostapd->authorized(station());
    })) << hostapd->log();

    const pid_t qzWake = monitor->pid();
    // Settled after the first authentication: its dialog and box have come and gone.
    std::this_thread::sleep_for(2s);
    const long threadsBefore = orv::test::statusField(qzWake, "Threads");
    const long rssBefore = orv::test::statusField(qzWake, "VmRSS");

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t lanvoxd = orv::test::lanvoxPid();
        ASSERT_NE(lanvoxd, 0);
        const auto killed = Clock::now();
        ASSERT_EQ(::kill(lanvoxd, SIGKILL), 0);

        const std::string dialog = credentialsDialog();
        const auto asked = Clock::now();
        ASSERT_FALSE(dialog.empty()) << "no new supplicant asked\n" << hostapd->log();
        EXPECT_NE(orv::test::lanvoxPid(), 0) << "the service runs again";
        desktop->screenshot("recovery-dialog-" + std::to_string(round) + ".png", {0, 0, 800, 600});
        answer(dialog);
        const auto answered = Clock::now();
        ASSERT_TRUE(eventually([&] {
            return authentications() == round + 1 && hostapd->authorized(station());
        })) << hostapd->log();
        const auto authorized = Clock::now();
        ASSERT_TRUE(dismissSuccess());
        // One dialog: nothing asks again.
        std::this_thread::sleep_for(1s);
        EXPECT_TRUE(orv::test::windowTitled("EAP-MD5 Authentication").empty()) << "a second dialog";

        std::cout << "round " << round << ": kill to dialog " << seconds(asked - killed)
                  << " s, answer to authorized " << seconds(authorized - answered)
                  << " s, kill to authorized without the user's typing "
                  << seconds((asked - killed) + (authorized - answered)) << " s" << std::endl;
    }

    // The old supplicants, adapters and their threads are gone.
    EXPECT_TRUE(eventually([&] { return orv::test::statusField(qzWake, "Threads") == threadsBefore; }))
        << "threads: " << threadsBefore << " before, " << orv::test::statusField(qzWake, "Threads") << " now";
    const long rssAfter = orv::test::statusField(qzWake, "VmRSS");
    std::cout << "QZ-Wake: threads " << threadsBefore << " -> " << orv::test::statusField(qzWake, "Threads")
              << ", VmRSS " << rssBefore << " kB -> " << rssAfter << " kB" << std::endl;
    // The baseline holds what the first dialog and box left behind; each
    // round since builds them anew, and allocator and Qt caches keep some
    // 30 kB a round. Five times that over three rounds still catches what a
    // round would leak otherwise: a context's buffers and stacks, a dialog or
    // box with its backing store. (An address sanitizer keeps freed memory in
    // quarantine: there the threads alone tell.)
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LE(rssAfter - rssBefore, 512) << "kB";
#endif
}

} // namespace
