// The view's icon in the notification area: added, modified and deleted as
// the shell's notify-icon calls do, with the mouse events the view handles.
// The same icon serves XEmbed trays and StatusNotifierItem hosts (KDE, LXQt,
// XFCE, swaybar, GNOME's AppIndicator), where Qt exports it over D-Bus.
#pragma once

#include <QIcon>
#include <QString>

#include <functional>
#include <memory>

class QMenu;

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // Called on every tick that shows the icon; what the desktop is told only
    // changes when the picture or the tip does.
    virtual void add(const QIcon& icon, const QString& tip) = 0;
    virtual void modify(const QIcon& icon, const QString& tip) = 0;
    virtual void remove() = 0;
    // The icon's menu (the caller keeps it alive): the right button shows it
    // on an XEmbed tray; a StatusNotifierItem host reads it over DBusMenu.
    virtual void setMenu(QMenu* /*menu*/) {}

    // What opens the configuration utility: a double click on an XEmbed tray,
    // an activation (a click) in a StatusNotifierItem host, where no double
    // click exists.
    std::function<void()> onDoubleClick;
};

// The desktop's system tray.
std::unique_ptr<TrayIcon> makeSystemTrayIcon();
