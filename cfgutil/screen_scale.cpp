/*
 * Adjusts page controls for screens away from 96 dots per inch: ScreenScaleOf yields the factors,
 * and RescaleControl applies them through RescaledRect and sets the shared font.
 */
#include "cfgutil/screen_scale.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

ScreenScale ScreenScaleOf(const QScreen* screen) {
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return {screen->logicalDotsPerInchX() / 96.0, screen->logicalDotsPerInchY() / 96.0};
}

QRect RescaledRect(const QRect& rect, const ScreenScale& scale) {
    // Windows edges: right and bottom lie one past the last pixel.
    const auto horizontal = [&](int edge) { return static_cast<int>(edge / scale.x * 1.08); };
    const auto vertical = [&](int edge) { return static_cast<int>(edge / scale.y * 1.02); };
    const int left = horizontal(rect.left());
    // Edges are scaled, not the width: at factor 1.25, left 10 and width 10 give edges 8 and 17,
    // so width 9, where scaling the width alone would give 8.
    const int right = horizontal(rect.left() + rect.width());
    const int top = vertical(rect.top());
    const int bottom = vertical(rect.top() + rect.height());
    return {left, top, right - left, bottom - top};
}

const QFont& SharedControlFont() {
    static const QFont font = [] {
        QFont made(QStringLiteral("Tohoma"));
        made.setPixelSize(14);
        made.setWeight(QFont::Normal);
        made.setStyleHint(QFont::SansSerif);
        return made;
    }();
    return font;
}

void RescaleControl(QWidget* control, const ScreenScale& scale) {
    if (!control || !scale.Rescales())
        return;
    // Starts from the current geometry, so a second call on the same control scales it again.
    control->setGeometry(RescaledRect(control->geometry(), scale));
    control->setFont(SharedControlFont());
    control->repaint();
}
