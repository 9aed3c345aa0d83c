// The view's icon in the notification area: added, modified and deleted as
// the shell's notify-icon calls do, with the mouse events the view handles.
#pragma once

#include <QIcon>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual void add(const QIcon& icon, const QString& tip) = 0;
    virtual void modify(const QIcon& icon, const QString& tip) = 0;
    virtual void remove() = 0;

    std::function<void()> onDoubleClick;
    std::function<void(QPoint cursor)> onRightButtonDown;
};

// The desktop's system tray.
std::unique_ptr<TrayIcon> makeSystemTrayIcon();
