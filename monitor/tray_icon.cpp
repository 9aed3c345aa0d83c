#include "monitor/tray_icon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {

// Activations closer together than this are one: a host may send one per
// click of a double click.
constexpr qint64 kActivationGuardMs = 1000;

// Whether Qt serves the icon as a StatusNotifierItem: it does when a watcher
// runs on the session bus with a host registered, as it judges when the icon
// is made.
bool statusNotifierHostPresent() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(watcher))
        return false;
    QDBusInterface host(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher, bus);
    return host.isValid() && host.property("IsStatusNotifierHostRegistered").toBool();
}

class SystemTrayIcon : public TrayIcon {
public:
    SystemTrayIcon() : m_bStatusNotifier(statusNotifierHostPresent()) {
        // Queued: what the activation does runs after the icon's own event
        // (or the host's D-Bus call) has been answered, never inside it.
        QObject::connect(
            &m_icon, &QSystemTrayIcon::activated, &m_icon,
            [this](QSystemTrayIcon::ActivationReason reason) { OnActivated(reason); },
            Qt::QueuedConnection);
    }
    void add(const QIcon& icon, const QString& tip) override {
        modify(icon, tip);
        m_icon.show();
    }
    void modify(const QIcon& icon, const QString& tip) override {
        // Each change is a signal to every host; the tick repeats itself twice a second.
        if (!m_bIconSet || icon.cacheKey() != m_nIconKey) {
            m_icon.setIcon(icon);
            m_nIconKey = icon.cacheKey();
            m_bIconSet = true;
        }
        if (tip != m_icon.toolTip())
            m_icon.setToolTip(tip);
    }
    void remove() override { m_icon.hide(); }
    void setMenu(QMenu* menu) override { m_icon.setContextMenu(menu); }

private:
    void OnActivated(QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Context)
            return ShowMenuForHost();
        // An XEmbed tray reports a click before each double click: only the
        // double click opens. A StatusNotifierItem host has no double click.
        const bool opens = reason == QSystemTrayIcon::DoubleClick ||
                           (m_bStatusNotifier && reason == QSystemTrayIcon::Trigger);
        if (!opens || !onDoubleClick)
            return;
        if (m_lastOpen.isValid() && m_lastOpen.elapsed() < kActivationGuardMs)
            return;
        m_lastOpen.start();
        onDoubleClick();
    }

    // A host that shows no DBusMenu itself asks for the menu with ContextMenu
    // (an XEmbed tray's right button is Qt's to serve). On Wayland a menu
    // cannot stand apart from a window of its own, so the host's menu serves.
    void ShowMenuForHost() {
        QMenu* menu = m_icon.contextMenu();
        if (!m_bStatusNotifier || !menu || menu->isVisible() ||
            QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            return;
        menu->popup(QCursor::pos());
        menu->activateWindow();
    }

    QSystemTrayIcon m_icon;
    const bool m_bStatusNotifier;
    bool m_bIconSet = false;
    qint64 m_nIconKey = 0;
    QElapsedTimer m_lastOpen;
};

} // namespace

std::unique_ptr<TrayIcon> makeSystemTrayIcon() {
    return std::make_unique<SystemTrayIcon>();
}
