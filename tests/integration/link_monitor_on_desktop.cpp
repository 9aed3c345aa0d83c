/*
 * Prepares what QZ-Wake needs around it and drives its windows through xdotool. SetUp goes from
 * the veth pair to the machine settings, the adapter, the authenticator and last the desktop with
 * QZ-Wake, since later steps use what earlier ones made. A step that fails puts its reason in
 * `why`, and the assertion there ends the set-up.
 */
#include "tests/integration/link_monitor_on_desktop.h"

namespace orv::test {

bool setUpLinkMonitorMachine(const char* windowsVersion, std::string& why) {
    devinstall::Result result = devinstall::setWindowsVersion(windowsVersion);
    if (result)
        result = devinstall::registerService("Lanvox");
    if (result)
        result = devinstall::makeSuiteSettings("/bin/true");
    // Each step ran only if the one before succeeded, so this is the first failure's message. It
    // is written on success too: read `why` only when the result is false.
    why = "the machine's settings: " + result.message;
    return bool(result);
}

bool installAdapterInRangeOf(const VethPair& veth, std::string& why) {
    devinstall::InstallRequest request;
    request.name = "wlan0";
    request.interfaceName = veth.adapterEnd();
    // `installed` stays in scope for the whole else-if chain, whose first failing step sets `why`.
    if (const auto installed = devinstall::install(request); !installed)
        why = "cannot install wlan0: " + installed.message;
    else if (!vadapter::loadScenarioText(hostapdScenario(veth.peerAddress())))
        why = "cannot load the scenario";
    else if (vadapter::VirtualAdapter::firstPresent()->disassociate() != ERROR_SUCCESS)
        why = "cannot disassociate wlan0";
    else
        return true;
    return false;
}

void typeCredentials(const std::string& dialog, const std::string& user,
                     const std::string& password, int delayMs) {
    // The text goes to the shell in single quotes, so neither name nor password may contain one.
    const std::string type =
        "xdotool windowfocus --sync " + dialog + " type --delay " + std::to_string(delayMs) + " '";
    shell(type + user + "'");
    shell("xdotool key --window " + dialog + " Tab");
    shell(type + password + "'");
    shell("xdotool key --window " + dialog + " Return");
}

void LinkMonitorOnDesktop::skipWhereItCannotRun() {
    for (const std::string& why : {namespaceTestsSkipReason(), desktopToolsMissing()})
        if (!why.empty())
            return skipOrFail(why);
}

void LinkMonitorOnDesktop::startMonitor(bool untilDocked) {
    std::string why;
    desktop = DesktopSession::start(root.path() / "runtime", why);
    ASSERT_TRUE(desktop) << why;
    monitor = std::make_unique<Background>(std::vector<std::string>{std::string(ORV_BIN_DIR) +
                                                                    "/QZ-Wake"});
    if (untilDocked) {
        ASSERT_TRUE(eventually([&] { return desktop->dockedIcon("QZ-Wake").has_value(); }))
            << "QZ-Wake's icon never docked";
    }
}

std::string LinkMonitorOnDesktop::windowOnceUp(const std::string& title) const {
    std::string window;
    // The result can be dropped: after a timeout `window` holds the last look's empty title
    // search.
    eventually([&] { return !(window = windowTitled(title)).empty(); });
    return window;
}

void LinkMonitorOnVeth::SetUp() {
    skipWhereItCannotRun();
    // A skip or fatal failure in the helper returns only from the helper, so it is checked here.
    if (IsSkipped() || HasFatalFailure())
        return;
    std::string why;
    veth = VethPair::make(why);
    ASSERT_TRUE(veth) << why;
    ASSERT_TRUE(setUpLinkMonitorMachine(windowsVersion(), why)) << why;
    ASSERT_TRUE(installAdapterInRangeOf(*veth, why)) << why;
    ASSERT_TRUE(startAuthenticator(why)) << why;
    startMonitor(true);
}

bool LinkMonitorOnVeth::startAuthenticator(std::string& why) {
    hostapd = HostapdPeer::start(veth->peerNamespace(), VethPair::peerEnd(),
                                 root.path() / "hostapd", "alice", "secret", why);
    return hostapd != nullptr;
}

} // namespace orv::test
