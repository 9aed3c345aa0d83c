// Page controls on screens that do not run at 96 dots per inch: the program
// measures the screen once and moves the controls that a page names, giving
// them one shared font.
#pragma once

#include <QFont>
#include <QRect>

class QScreen;
class QWidget;

struct ScreenScale {
    double x = 1.0; // horizontal dots per inch / 96
    double y = 1.0; // vertical dots per inch / 96

    // True unless both factors are exactly 1.
    bool Rescales() const { return x != 1.0 || y != 1.0; }
};

// The factors of a screen's logical resolution (the primary screen when null).
ScreenScale ScreenScaleOf(const QScreen* screen = nullptr);

// Where a control at `rect` (in its parent's coordinates) goes: the left and
// right edges divided by the horizontal factor and multiplied by 1.08, the top
// and bottom edges divided by the vertical factor and multiplied by 1.02, the
// fractions dropped.
QRect RescaledRect(const QRect& rect, const ScreenScale& scale);

// The font rescaled controls share, made once: 14 pixels high, normal weight,
// a swiss face named "Tohoma".
const QFont& SharedControlFont();

// Moves the control to its rescaled place and gives it the shared font; does
// nothing when the scale does not rescale.
void RescaleControl(QWidget* control, const ScreenScale& scale);
