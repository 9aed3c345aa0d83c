// Soak run of QZ-Wake against hostapd re-authenticating every 30 s: once
// authorized, no new credentials dialog, and no growth in memory or threads.
// Needs root (a veth pair in a network namespace) and the desktop tools.
//   sudo build/default/bin/link_monitor_soak [MINUTES]   (default 10)
#include "orvlib/OrvLib.h"
#include "tests/integration/link_monitor_on_desktop.h"

#include <cstdio>
#include <thread>

namespace {

using namespace std::chrono_literals;
using orv::test::shell;

// Prints the reason and returns 1, so main can end any failed step with "return fail(why)".
int fail(const std::string& why) {
    std::fprintf(stderr, "soak: %s\n", why.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // An argument atoi cannot read gives 0 minutes: the loop below is then skipped and the two
    // baselines are compared straight away.
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
    if (const std::string why = orv::test::namespaceTestsSkipReason(); !why.empty())
        return fail(why);
    // Declared before hostapd and the desktop session, so it is destroyed after them; both are
    // given directories under it.
    orv::test::TempRoot root;
    std::string why;
    auto veth = orv::test::VethPair::make(why);
    if (!veth)
        return fail(why);
    if (!orv::test::setUpLinkMonitorMachine("2000", why) ||
        !orv::test::installAdapterInRangeOf(*veth, why))
        return fail(why);
    auto hostapd =
        orv::test::HostapdPeer::start(veth->peerNamespace(), orv::test::VethPair::peerEnd(),
                                      root.path() / "hostapd", "alice", "secret", why, 30);
    if (!hostapd)
        return fail(why);
    auto desktop = orv::test::DesktopSession::start(root.path() / "runtime", why);
    if (!desktop)
        return fail(why);
    orv::test::Background monitor({std::string(ORV_BIN_DIR) + "/QZ-Wake"});
    std::this_thread::sleep_for(3s);
    OV_Initialize(1);
    OV_SetSSID("OV_Carrie");

    // Answers every credentials dialog and outcome box; counts the dialogs.
    int dialogs = 0;
    // Looks once and returns, so it must be called repeatedly: a window that opens after its check
    // waits for the next call. Both the wait for authorization and the soak loop poll with it.
    auto answer = [&] {
        if (const std::string dialog = orv::test::windowTitled("EAP-MD5 Authentication"); !dialog.empty()) {
            ++dialogs;
            orv::test::typeCredentials(dialog, "alice", "secret", 10);
        }
        for (const char* caption : {"EAP Message", "EAP Authentication"})
            if (const std::string box = orv::test::windowTitled(caption); !box.empty())
                shell("xdotool key --window " + box + " Return");
    };
    const std::string station = orv::test::macText(veth->adapterAddress());
    // At most 300 rounds with a 100 ms pause, so about 30 s plus the time spent answering windows.
    for (int i = 0; i < 300 && !hostapd->authorized(station); ++i) {
        answer();
        std::this_thread::sleep_for(100ms);
    }
    if (!hostapd->authorized(station))
        return fail("never authorized\n" + hostapd->log());
    // The outcome box may open just after the authorization. This pause and the extra call deal
    // with it, and with a late dialog, before the baselines are taken.
    std::this_thread::sleep_for(2s);
    answer();
    // The dialogs of the first login are subtracted from here on; one more than this makes the run
    // fail.
    const int dialogsAtStart = dialogs;
    const long rssStart = orv::test::statusField(monitor.pid(), "VmRSS");
    const long threadsStart = orv::test::statusField(monitor.pid(), "Threads");
    std::printf("authorized; RSS %ld kB, %ld threads\n", rssStart, threadsStart);

    int unauthorizedSeconds = 0;
    for (int second = 1; second <= minutes * 60; ++second) {
        std::this_thread::sleep_for(1s);
        answer();
        // Adds 1 for each one-second sample that finds the station not authorized, so a shorter
        // gap between two samples is not seen.
        unauthorizedSeconds += !hostapd->authorized(station);
        if (second % 60 == 0)
            std::printf("minute %d: RSS %ld kB, %ld threads, %d new dialogs\n", second / 60,
                        orv::test::statusField(monitor.pid(), "VmRSS"), orv::test::statusField(monitor.pid(), "Threads"),
                        dialogs - dialogsAtStart);
        // Stdout is fully buffered when it goes to a file or pipe; the flush lets a long run be
        // followed there.
        std::fflush(stdout);
    }
    const long rssEnd = orv::test::statusField(monitor.pid(), "VmRSS");
    const long threadsEnd = orv::test::statusField(monitor.pid(), "Threads");
    const std::string log = hostapd->log();
    // Counted over the whole log, so the first login is included.
    const int reauthentications = orv::test::occurrences(log, "EAP-Success");
    std::printf("after %d minutes: RSS %ld -> %ld kB, threads %ld -> %ld, new dialogs %d, "
                "seconds not authorized %d, EAP successes in hostapd's log %d\n",
                minutes, rssStart, rssEnd, threadsStart, threadsEnd, dialogs - dialogsAtStart,
                unauthorizedSeconds, reauthentications);
    // The exit status depends on dialogs and threads. Fewer threads than at the start also pass;
    // memory and unauthorized seconds are printed for the reader to judge.
    return dialogs == dialogsAtStart && threadsEnd <= threadsStart ? 0 : 1;
}
