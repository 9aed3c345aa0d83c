#include "platform/gui/foreground_request.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace orv {
namespace {

int g_wakePipe[2] = {-1, -1};

// Async-signal-safe: one byte that the GUI thread reads.
void onRequest(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_wakePipe[1], &byte, 1);
    errno = saved;
}

QPointer<QWidget>& target() {
    static QPointer<QWidget> window;
    return window;
}

void bringForward() {
    char drain[64];
    while (::read(g_wakePipe[0], drain, sizeof drain) > 0) {
    }
    QWidget* window = target();
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

void bringForwardOnRequest(QWidget* window) {
    target() = window;
    if (g_wakePipe[0] >= 0)
        return;
    if (::pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_wakePipe[0], QSocketNotifier::Read,
                                        QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { bringForward(); });
    struct sigaction action {};
    action.sa_handler = onRequest;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGURG, &action, nullptr);
}

} // namespace orv
