#include "monitor/tray_icon.h"

#include <QCursor>
#include <QSystemTrayIcon>

namespace {

class SystemTrayIcon : public TrayIcon {
public:
    SystemTrayIcon() {
        // Queued: the menu and what it does (Close removes the icon) run after
        // the icon's own mouse event has been handled, never inside it.
        QObject::connect(
            &m_icon, &QSystemTrayIcon::activated, &m_icon,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick && onDoubleClick)
                    onDoubleClick();
                else if (reason == QSystemTrayIcon::Context && onRightButtonDown)
                    onRightButtonDown(QCursor::pos());
            },
            Qt::QueuedConnection);
    }
    void add(const QIcon& icon, const QString& tip) override {
        modify(icon, tip);
        m_icon.show();
    }
    void modify(const QIcon& icon, const QString& tip) override {
        m_icon.setIcon(icon);
        m_icon.setToolTip(tip);
    }
    void remove() override { m_icon.hide(); }

private:
    QSystemTrayIcon m_icon;
};

} // namespace

std::unique_ptr<TrayIcon> makeSystemTrayIcon() {
    return std::make_unique<SystemTrayIcon>();
}
