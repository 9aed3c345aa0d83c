#include "monitor/tray_icon.h"

#include <QCursor>
#include <QSystemTrayIcon>

namespace {

class SystemTrayIcon : public TrayIcon {
public:
    SystemTrayIcon() {
        QObject::connect(&m_icon, &QSystemTrayIcon::activated,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::DoubleClick && onDoubleClick)
                                 onDoubleClick();
                             else if (reason == QSystemTrayIcon::Context && onRightButtonDown)
                                 onRightButtonDown(QCursor::pos());
                         });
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
