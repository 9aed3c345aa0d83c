#include "cfgutil/face_access.h"

#include "cfgutil/resource_ids.h"
#include "cfgutil/skin/skin.h"

#include <QKeyEvent>

#include <algorithm>
#include <vector>

CFaceAccessButton::CFaceAccessButton(CSkinButton& button, const QString& label, QWidget* window)
    : QAbstractButton(window), m_button(button) {
    setText(label); // Alt with the mnemonic presses it
    setAccessibleName(QString(label).remove(QLatin1Char('&')));
    setFocusPolicy(Qt::TabFocus);
    // The face takes the mouse as before: hover, press and drag are its own.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(button.Region().boundingRect());
}

int CFaceAccessButton::CommandId() const {
    return m_button.CommandId();
}

void CFaceAccessButton::paintEvent(QPaintEvent*) {
    // The face shows the button; its hover image marks the focus.
}

void CFaceAccessButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        click();
        return;
    case Qt::Key_Down:
    case Qt::Key_Right:
        FocusNeighbour(1);
        return;
    case Qt::Key_Up:
    case Qt::Key_Left:
        FocusNeighbour(-1);
        return;
    default:
        QAbstractButton::keyPressEvent(event); // Space presses it
    }
}

void CFaceAccessButton::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    // Lit for a focus the keyboard moved here, not for the window's first
    // focus or one the program gave it, which a mouse user never asked for.
    if (event->reason() != Qt::TabFocusReason && event->reason() != Qt::BacktabFocusReason &&
        event->reason() != Qt::ShortcutFocusReason)
        return;
    m_button.SetHover(true);
    m_button.Redraw();
}

void CFaceAccessButton::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    m_button.SetHover(false);
    m_button.Redraw();
}

void CFaceAccessButton::FocusNeighbour(int step) {
    const QList<CFaceAccessButton*> all =
        parentWidget()->findChildren<CFaceAccessButton*>(Qt::FindDirectChildrenOnly);
    std::vector<CFaceAccessButton*> usable;
    std::copy_if(all.begin(), all.end(), std::back_inserter(usable),
                 [](CFaceAccessButton* b) { return b->isVisible() && b->isEnabled(); });
    const auto self = std::find(usable.begin(), usable.end(), this);
    if (self == usable.end())
        return;
    const auto count = static_cast<std::ptrdiff_t>(usable.size());
    const std::ptrdiff_t next = ((self - usable.begin()) + step + count) % count;
    usable[static_cast<std::size_t>(next)]->setFocus(Qt::TabFocusReason);
}

QString FaceButtonLabel(int commandId, bool exitButton) {
    switch (commandId) {
    case ID_FACE_CONFIG: return QStringLiteral("&Config");
    case ID_FACE_ADVANCED: return QStringLiteral("&Advanced Config");
    case ID_FACE_STATUS: return QStringLiteral("&Status");
    case ID_FACE_STATISTICS: return QStringLiteral("S&tatistics");
    case ID_FACE_ABOUT: return QStringLiteral("A&bout");
    case ID_FACE_CLOSE: return exitButton ? QStringLiteral("E&xit") : QStringLiteral("Close");
    case ID_FACE_MINIMIZE: return QStringLiteral("Minimize");
    default: return {};
    }
}
