// Draws the link monitor's tray icons 128 to 138 at every size a tray asks
// for and writes them as a C++ source of embedded PNG files (and, with a
// second argument, as PNG files to look at).
//
//   tray_icon_generator OUT.cpp [PNG_DIR]
//
// Two sets: the Windows XP look (smooth, shaded, with alpha) and the earlier
// look (flat colours of the 16-colour palette, hard edges). Each set has the
// logo and the antenna with no, one, two and three waves. Every shape is laid
// on whole pixels at each size, so the small sizes stay crisp.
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

enum class Look { Xp, Classic };

struct Icon {
    int id;
    Look look;
    int waves; // -1: the logo
};

// Icon numbers by picture: the XP set and the earlier set.
const Icon kIcons[] = {
    {128, Look::Xp, -1},     {137, Look::Xp, 0},      {132, Look::Xp, 1},
    {134, Look::Xp, 2},      {136, Look::Xp, 3},      {138, Look::Classic, -1},
    {131, Look::Classic, 0}, {133, Look::Classic, 1}, {135, Look::Classic, 2},
    {130, Look::Classic, 3},
};
// 129 is a string, not an icon.

// Panels ask for 16 to 24 at 1x, and twice that at 2x or on a tall panel.
const int kSizes[] = {16, 22, 24, 32, 48, 64};

// The 16-colour palette's blue, navy, green, grey, white and black.
const QColor kClassicBlue(0x00, 0x00, 0xFF);
const QColor kClassicNavy(0x00, 0x00, 0x80);
const QColor kClassicGreen(0x00, 0x80, 0x00);
const QColor kClassicGrey(0x80, 0x80, 0x80);

// Whole-pixel unit: a stroke of one pixel at 16, two at 32.
int unit(int size) {
    return std::max(1, (size + 8) / 16);
}

void drawLogo(QPainter& p, int size, Look look) {
    const int u = unit(size);
    const QRect disc(u / 2, u / 2, size - u, size - u);
    if (look == Look::Xp) {
        QRadialGradient shade(disc.center() - QPoint(size / 6, size / 6), size * 0.7);
        shade.setColorAt(0, QColor(0x7F, 0xC4, 0xFF));
        shade.setColorAt(1, QColor(0x0B, 0x4F, 0xB3));
        p.setPen(QPen(QColor(0x06, 0x2E, 0x6E), u));
        p.setBrush(shade);
    } else {
        p.setPen(QPen(kClassicNavy, u));
        p.setBrush(kClassicBlue);
    }
    p.drawEllipse(disc);
    // A white wave through the disc, the maker's sign.
    const qreal mid = size / 2.0;
    QPainterPath wave;
    wave.moveTo(size * 0.22, mid + u);
    wave.cubicTo(size * 0.38, mid - size * 0.22, size * 0.62, mid + size * 0.22, size * 0.78,
                 mid - u);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 2 * u, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(wave);
}

void drawAntenna(QPainter& p, int size, Look look, int waves) {
    const int u = unit(size);
    const int centre = size / 2;
    const int tipRadius = std::max(1, (size * 9 + 50) / 100);
    const int tipY = size * 2 / 5;
    const QColor mast = look == Look::Xp ? QColor(0x45, 0x4B, 0x55) : Qt::black;
    const QColor wave = look == Look::Xp ? QColor(0x2B, 0xB6, 0x3A) : kClassicGreen;

    // Foot: a small trapezoid on the bottom edge.
    QPolygon foot;
    foot << QPoint(centre - 3 * u, size) << QPoint(centre + 3 * u, size)
         << QPoint(centre + u, size - 2 * u) << QPoint(centre - u, size - 2 * u);
    p.setPen(Qt::NoPen);
    p.setBrush(look == Look::Xp ? QColor(0x80, 0x88, 0x94) : kClassicGrey);
    p.drawPolygon(foot);

    // Mast: a bar of whole pixels, centred, from the tip to the foot.
    p.setBrush(mast);
    p.drawRect(QRect(centre - u, tipY, 2 * u, size - 2 * u - tipY));

    // Tip.
    const QRect tipRect(centre - tipRadius, tipY - tipRadius, 2 * tipRadius, 2 * tipRadius);
    if (look == Look::Xp) {
        QRadialGradient shine(tipRect.center() - QPoint(u, u), tipRadius * 1.5);
        shine.setColorAt(0, QColor(0xFF, 0xE0, 0x8A));
        shine.setColorAt(1, QColor(0xE0, 0x6A, 0x00));
        p.setBrush(shine);
    } else {
        p.setBrush(QColor(0xFF, 0x00, 0x00));
    }
    p.drawEllipse(tipRect);

    // Waves: arcs on both sides of the tip, spaced evenly out to the edges.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(wave, u, Qt::SolidLine, Qt::FlatCap));
    const int reach = std::min(centre, tipY + size / 6) - u;
    const int step = std::max(u + 1, (reach - tipRadius) / 3);
    for (int i = 1; i <= waves; ++i) {
        const int r = tipRadius + i * step;
        const QRect ring(centre - r, tipY - r, 2 * r, 2 * r);
        p.drawArc(ring, 140 * 16, 80 * 16); // left
        p.drawArc(ring, -40 * 16, 80 * 16); // right
    }
}

QImage draw(const Icon& icon, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, icon.look == Look::Xp);
    if (icon.waves < 0)
        drawLogo(p, size, icon.look);
    else
        drawAntenna(p, size, icon.look, icon.waves);
    p.end();
    return image;
}

} // namespace

int main(int argc, char** argv) {
    const auto icons = icon_source::drawAll(
        kIcons, [](const Icon&) -> const auto& { return kSizes; }, draw);
    return icon_source::write(
        argc, argv,
        {"tray_icon_generator", "monitor/tray_icons.h", "icon", "kTrayIcons", "kTrayIconSet"},
        icons);
}
