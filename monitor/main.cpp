// QZ-Wake, the link monitor: a tray icon with the adapter's link state, and
// an IEEE 802.1X supplicant on each adapter. It runs until its frame is
// closed from outside: here, when the session ends or the process is asked
// to terminate.
#include "monitor/link_monitor_resources.h"
#include "monitor/main_frame.h"
#include "monitor/tray_icon.h"

#include "platform/win32/registry.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void OnTerminate(int) {
    const char byte = 't';
    (void)!write(g_signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv) {
    // It holds the EAP-MD5 password and the key's pass phrase: no core dump
    // and no ptrace by other processes of the user.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // Without a usable machine root there is no adapter to show: say why.
    if (const std::string problem = orv::reg::hiveProblem(HKEY_LOCAL_MACHINE); !problem.empty()) {
        std::fprintf(stderr, "QZ-Wake: cannot use the machine root: %s\n", problem.c_str());
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    orv::res::setProgramTable(&kLinkMonitorResources);

    COrvWakeApp app;
    if (!app.InitInstance(makeSystemTrayIcon()))
        return 1;

    // Termination closes the frame on the GUI thread, as closing it from outside does.
    if (pipe2(g_signalPipe, O_CLOEXEC) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &application);
        QObject::connect(notifier, &QSocketNotifier::activated, &application,
                         [] { QApplication::quit(); });
        struct sigaction action {};
        action.sa_handler = OnTerminate;
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            sigaction(signal, &action, nullptr);
    }
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &application,
                     [] { QApplication::quit(); });
    application.exec();
    return app.ExitInstance();
}
