// End to end, as a user meets it: QZ-Wake on a display with a tray,
// authenticated by hostapd (EAP-MD5, on a veth pair), and then the packet
// service lanvoxd killed with SIGKILL. QZ-Wake notices, starts the service
// again, opens its adapter anew and a new supplicant asks for the credentials
// once; hostapd authenticates the station again. Three times in one run, after
// which QZ-Wake holds as many threads and about as much memory as after the
// first authentication. The times from the kill to the dialog and from the
// answer to the new authentication are measured and printed.
#include "orvlib/OrvLib.h"
#include "tests/integration/supplicant_on_veth.h"
#include "tests/support/desktop_session.h"
#include "tests/support/lanvox_support.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using orv::test::Background;
using orv::test::shell;

template <typename Condition> bool eventually(Condition condition) {
    const auto deadline = Clock::now() + orv::test::scaled(30s);
    while (Clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

std::string windowNamed(const std::string& title) {
    std::string id = shell("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
    return id.substr(0, id.find('\n'));
}

// A field of /proc/<pid>/status, as a number (VmRSS in kB, Threads).
long statusField(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(name + ":"))
            return std::stol(line.substr(name.size() + 1));
    return -1;
}

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

class LinkMonitorRecovery : public testing::Test {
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
        hostapd =
            orv::test::HostapdPeer::start(veth->peerNamespace(), orv::test::VethPair::peerEnd(),
                                          root.path() / "hostapd", "alice", "secret", why);
        ASSERT_TRUE(hostapd) << why;
        desktop = orv::test::DesktopSession::start(root.path() / "runtime", why);
        ASSERT_TRUE(desktop) << why;
        monitor = std::make_unique<Background>(
            std::vector<std::string>{std::string(ORV_BIN_DIR) + "/QZ-Wake"});
        ASSERT_TRUE(eventually([&] { return desktop->dockedIcon("QZ-Wake").has_value(); }))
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

    // Waits for the credentials dialog; its window, or empty.
    std::string credentialsDialog() {
        std::string dialog;
        eventually([&] { return !(dialog = windowNamed("EAP-MD5 Authentication")).empty(); });
        return dialog;
    }

    void answer(const std::string& dialog) {
        shell("xdotool windowfocus --sync " + dialog + " type --delay 20 alice");
        shell("xdotool key --window " + dialog + " Tab");
        shell("xdotool windowfocus --sync " + dialog + " type --delay 20 secret");
        shell("xdotool key --window " + dialog + " Return");
    }

    // Dismisses "Authentication Success" once it is up.
    bool dismissSuccess() {
        std::string box;
        if (!eventually([&] { return !(box = windowNamed("EAP Message")).empty(); }))
            return false;
        return eventually([&] {
            shell("xdotool windowfocus --sync " + box + " key Return 2>/dev/null");
            return windowNamed("EAP Message").empty();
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
    const long threadsBefore = statusField(qzWake, "Threads");
    const long rssBefore = statusField(qzWake, "VmRSS");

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
        EXPECT_TRUE(windowNamed("EAP-MD5 Authentication").empty()) << "a second dialog";

        std::cout << "round " << round << ": kill to dialog " << seconds(asked - killed)
                  << " s, answer to authorized " << seconds(authorized - answered)
                  << " s, kill to authorized without the user's typing "
                  << seconds((asked - killed) + (authorized - answered)) << " s" << std::endl;
    }

    // The old supplicants, adapters and their threads are gone.
    EXPECT_TRUE(eventually([&] { return statusField(qzWake, "Threads") == threadsBefore; }))
        << "threads: " << threadsBefore << " before, " << statusField(qzWake, "Threads") << " now";
    const long rssAfter = statusField(qzWake, "VmRSS");
    std::cout << "QZ-Wake: threads " << threadsBefore << " -> " << statusField(qzWake, "Threads")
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
