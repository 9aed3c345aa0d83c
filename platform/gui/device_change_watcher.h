// Receives the machine's device-change notifications on the GUI thread: each
// change the install tool makes (the device-change file under the machine
// root), and a bound network interface appearing, changing or disappearing
// (netlink). Bursts are coalesced into one signal, and a change that comes
// after a signal always brings another.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace orv {

class DeviceChangeWatcher : public QObject {
    Q_OBJECT
public:
    explicit DeviceChangeWatcher(QObject* parent = nullptr);
    ~DeviceChangeWatcher() override;

    // False when neither source could be watched.
    bool isWatching() const { return m_inotifyFd >= 0 || m_netlinkFd >= 0; }

signals:
    void deviceChanged();

private:
    void drainInotify();
    void drainNetlink();
    // Only the bound interfaces' link messages wake the thread.
    void followBoundInterfaces();

    int m_inotifyFd = -1;
    int m_netlinkFd = -1;
    QSocketNotifier* m_inotifyNotifier = nullptr;
    QSocketNotifier* m_netlinkNotifier = nullptr;
};

} // namespace orv
