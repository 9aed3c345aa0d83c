// Draws the connect applet's icons and writes them as a C++ source of
// embedded PNG files (and, with a second argument, as PNG files to look at):
//
//   applet_icon_generator OUT.cpp [PNG_DIR]
//
//   9002  an access point (an infrastructure network in the list), 16 and 32
//   9003  two computers (an ad hoc network in the list), 16 and 32
//   9004  the adapter card with its waves (the applet in the control panel), 32 and 48
//
// The list icons stand in a 16-colour image list on Windows: they keep to
// plain, saturated colours and lay every edge on whole pixels so that 16x16
// stays crisp. The control-panel icon is drawn smooth, with shading.
#include "icon_source.h"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <vector>

namespace {

enum class Picture { AccessPoint, AdHoc, Card };

struct Icon {
    int id;
    Picture picture;
    std::vector<int> sizes;
};

const Icon kIcons[] = {
    {9002, Picture::AccessPoint, {16, 32}},
    {9003, Picture::AdHoc, {16, 32}},
    {9004, Picture::Card, {32, 48}},
};

const QColor kOutline(0x20, 0x24, 0x2C);
const QColor kCase(0xC8, 0xCC, 0xD4);
const QColor kCaseShade(0x8C, 0x92, 0x9C);
const QColor kScreen(0x1E, 0x5A, 0xC8);
const QColor kScreenLight(0x6E, 0xA8, 0xF0);
const QColor kWave(0x00, 0x8C, 0x3C);
const QColor kLed(0x2E, 0xE0, 0x4A);

// Whole-pixel unit: one pixel at 16, two at 32, three at 48.
int unit(int size) {
    return std::max(1, size / 16);
}

// Arcs around (cx, cy) on the left and the right, `count` of them, `step` apart.
void drawWaves(QPainter& p, QPointF centre, int first, int step, int count, int width,
               const QColor& colour, int spanDegrees) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
    for (int i = 0; i < count; ++i) {
        const qreal r = first + i * step;
        const QRectF ring(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
        p.drawArc(ring, (180 - spanDegrees / 2) * 16, spanDegrees * 16); // left
        p.drawArc(ring, (-spanDegrees / 2) * 16, spanDegrees * 16);      // right
    }
}

// A box with one antenna whose tip sends waves to both sides.
void drawAccessPoint(QPainter& p, int s) {
    const int u = unit(s);
    // The box: light case, dark outline, a darker bottom band and two lights.
    const QRect box(u, s - 6 * u, s - 2 * u, 5 * u);
    p.setPen(Qt::NoPen);
    p.setBrush(kOutline);
    p.drawRect(box);
    p.setBrush(kCase);
    p.drawRect(box.adjusted(u, u, -u, -u));
    p.setBrush(kCaseShade);
    p.drawRect(QRect(box.left() + u, box.bottom() - u, box.width() - 2 * u, u));
    p.setBrush(kLed);
    p.drawRect(QRect(box.left() + 2 * u, box.top() + 2 * u, u, u));
    p.drawRect(QRect(box.left() + 4 * u, box.top() + 2 * u, u, u));

    // The antenna in the middle, with a red tip.
    const int mast = s / 2 - (u + 1) / 2;
    const int tipY = 4 * u;
    p.setBrush(kOutline);
    p.drawRect(QRect(mast, tipY, u, box.top() - tipY));
    p.setBrush(QColor(0xE0, 0x20, 0x20));
    p.drawRect(QRect(mast - (u + 1) / 2, tipY - u, 2 * u, 2 * u));

    // Waves on both sides of the tip.
    p.setRenderHint(QPainter::Antialiasing, s >= 32);
    const QPointF centre(mast + u / 2.0, tipY);
    drawWaves(p, centre, 3 * u, 2 * u, s >= 32 ? 3 : 2, u, kWave, 80);
}

// One computer: a monitor with a blue screen on a small stand.
void drawMonitor(QPainter& p, QRect screen, int u) {
    p.setPen(Qt::NoPen);
    p.setBrush(kOutline);
    p.drawRect(screen.adjusted(-u, -u, u, u));
    p.setBrush(kScreen);
    p.drawRect(screen);
    p.setBrush(kScreenLight);
    p.drawRect(QRect(screen.left(), screen.top(), screen.width() / 2, u));
    // Stand and foot.
    p.setBrush(kCaseShade);
    const int mid = screen.center().x();
    p.drawRect(QRect(mid - u / 2, screen.bottom() + u + 1, std::max(1, u), u));
    p.setBrush(kOutline);
    p.drawRect(QRect(mid - 2 * u, screen.bottom() + 2 * u + 1, 4 * u + 1, u));
}

// Two computers, one behind the other, joined by a dashed radio link.
void drawAdHoc(QPainter& p, int s) {
    const int u = unit(s);
    const int w = 6 * u;
    const int h = 4 * u;
    const QRect first(u, u, w, h);
    const QRect second(s - w - u, s - h - 4 * u, w, h);
    // The link first, so that the monitors' frames cover its ends.
    QPen link(kWave, u, Qt::CustomDashLine, Qt::FlatCap);
    link.setDashPattern({1.0, 1.0});
    p.setPen(link);
    p.drawLine(QPointF(first.right() + u + 0.5 * u, first.center().y() + 0.5 * u),
               QPointF(second.center().x() + 0.5 * u, first.center().y() + 0.5 * u));
    p.drawLine(QPointF(second.center().x() + 0.5 * u, first.center().y() + 0.5 * u),
               QPointF(second.center().x() + 0.5 * u, second.top() - u));
    drawMonitor(p, first, u);
    drawMonitor(p, second, u);
}

// The adapter card: a green board with gold contacts, a chip, and an
// antenna with three waves; shaded, for the control panel's large view.
void drawCard(QPainter& p, int s) {
    const qreal u = s / 32.0;
    p.setRenderHint(QPainter::Antialiasing, true);

    // Board, tilted by perspective: a parallelogram seen from above.
    QPolygonF board;
    board << QPointF(2 * u, 17 * u) << QPointF(22 * u, 13 * u) << QPointF(29 * u, 21 * u)
          << QPointF(9 * u, 27 * u);
    QLinearGradient green(QPointF(2 * u, 13 * u), QPointF(29 * u, 27 * u));
    green.setColorAt(0, QColor(0x3F, 0xB0, 0x5A));
    green.setColorAt(1, QColor(0x0E, 0x6A, 0x2C));
    p.setPen(QPen(QColor(0x08, 0x3A, 0x18), std::max(1.0, u)));
    p.setBrush(green);
    p.drawPolygon(board);

    // Gold contacts along the near edge.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF2, 0xC1, 0x3A));
    for (int i = 0; i < 7; ++i) {
        const qreal t = 0.12 + i * 0.11;
        const QPointF a = QPointF(2 * u, 17 * u) * (1 - t) + QPointF(9 * u, 27 * u) * t;
        QPolygonF pin;
        pin << a << a + QPointF(1.2 * u, -0.25 * u) << a + QPointF(1.9 * u, 0.8 * u)
            << a + QPointF(0.7 * u, 1.05 * u);
        p.drawPolygon(pin);
    }

    // The radio chip.
    QPolygonF chip;
    chip << QPointF(11 * u, 17 * u) << QPointF(17 * u, 16 * u) << QPointF(19.5 * u, 19 * u)
         << QPointF(13.5 * u, 20.2 * u);
    p.setBrush(QColor(0x22, 0x26, 0x2E));
    p.setPen(QPen(QColor(0x55, 0x5C, 0x66), std::max(1.0, u / 2)));
    p.drawPolygon(chip);

    // The antenna: a mast rising from the far corner, with a shining tip.
    const QPointF foot(24 * u, 16 * u);
    const QPointF tip(24 * u, 6 * u);
    p.setPen(QPen(QColor(0x30, 0x34, 0x3C), 2 * u, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(foot, tip);
    QRadialGradient shine(tip - QPointF(0.6 * u, 0.6 * u), 2.2 * u);
    shine.setColorAt(0, QColor(0xFF, 0xE6, 0x9A));
    shine.setColorAt(1, QColor(0xE0, 0x6A, 0x00));
    p.setPen(Qt::NoPen);
    p.setBrush(shine);
    p.drawEllipse(tip, 1.9 * u, 1.9 * u);

    // Waves on both sides of the tip, fading outwards.
    for (int i = 0; i < 3; ++i) {
        QColor wave(0x1E, 0x78, 0xE6);
        wave.setAlpha(255 - i * 60);
        const qreal r = 4 * u + i * 2.6 * u;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(wave, 1.4 * u, Qt::SolidLine, Qt::RoundCap));
        const QRectF ring(tip.x() - r, tip.y() - r, 2 * r, 2 * r);
        p.drawArc(ring, 145 * 16, 70 * 16);
        p.drawArc(ring, -35 * 16, 70 * 16);
    }
}

QImage draw(const Icon& icon, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    switch (icon.picture) {
    case Picture::AccessPoint:
        drawAccessPoint(p, size);
        break;
    case Picture::AdHoc:
        drawAdHoc(p, size);
        break;
    case Picture::Card:
        drawCard(p, size);
        break;
    }
    p.end();
    return image;
}

} // namespace

int main(int argc, char** argv) {
    const auto icons = icon_source::drawAll(
        kIcons, [](const Icon& icon) -> const auto& { return icon.sizes; }, draw);
    return icon_source::write(argc, argv,
                              {"applet_icon_generator", "applet/applet_icons.h", "icon",
                               "kAppletIcons", "kAppletIconSet"},
                              icons);
}
