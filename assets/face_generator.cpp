// Draws the configuration utility's face bitmaps and writes them as 24-bit
// BMP files and as a C++ source that embeds them (and, with a second
// argument, as PNG files to look at).
//
//   face_generator OUT_DIR [PNG_DIR]
//
// OUT_DIR receives IDB_FACE.bmp, IDB_FACE_FOCUS.bmp, IDB_FACE_DOWN.bmp,
// IDB_FACE_MASK.bmp and face_bitmaps.cpp. The three faces are one base
// picture with the buttons drawn on it in their normal, hover and pressed
// images, each clipped to its button's area, so outside the buttons they are
// the same pixel for pixel (the skin blits a whole face clipped to a button).
// The mask is set pixel by pixel in flat colours, never antialiased.
#include "cfgutil/skin/dib.h"
#include "platform/foundation/byte_io.h"

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>

namespace {

constexpr int kWidth = 346;
constexpr int kHeight = 440;

enum class Kind { Key, Blank, Close, Minimise, Grip };
enum class Look { Normal, Hover, Down };

struct Area {
    const char* label; // "\n" splits a label over two lines
    DibColour maskColour;
    QRect place; // inclusive corners
    Kind kind;
};

QRect inclusive(int left, int right, int top, int bottom) {
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

const Area kAreas[] = {
    {"", 0x500000, inclusive(330, 341, 7, 18), Kind::Close},
    {"", 0xA00000, inclusive(318, 328, 10, 20), Kind::Minimise},
    {"Config", 0x001E00, inclusive(7, 61, 58, 95), Kind::Key},
    {"Advanced\nConfig", 0x003C00, inclusive(7, 61, 98, 135), Kind::Key},
    {"Status", 0x005A00, inclusive(7, 61, 138, 175), Kind::Key},
    {"Statistics", 0x007800, inclusive(7, 61, 178, 215), Kind::Key},
    {"About", 0x009600, inclusive(7, 61, 218, 255), Kind::Key},
    {"Exit", 0x00B400, inclusive(7, 61, 258, 295), Kind::Key},
    {"", 0x00D200, inclusive(7, 61, 298, 335), Kind::Blank},
    {"", 0xF00000, inclusive(64, 68, 150, 220), Kind::Grip},
};

constexpr DibColour kOutside = 0x000000;
constexpr DibColour kDragArea = 0xFFFFFF;

// Places on the face that the window puts its own controls over.
const QRect kPageArea = inclusive(71, 337, 37, 335);
const QRect kProfileBox = inclusive(195, 312, 6, 27);
const QRect kStrengthGraph = inclusive(135, 323, 349, 371);
const QRect kQualityGraph = inclusive(135, 323, 379, 401);

// The device's outline: rounded corners, wider at the foot.
QPainterPath outline() {
    const qreal top = 16, foot = 30;
    QPainterPath path;
    path.moveTo(top, 0);
    path.lineTo(kWidth - top, 0);
    path.arcTo(kWidth - 2 * top, 0, 2 * top, 2 * top, 90, -90);
    path.lineTo(kWidth, kHeight - foot);
    path.arcTo(kWidth - 2 * foot, kHeight - 2 * foot, 2 * foot, 2 * foot, 0, -90);
    path.lineTo(foot, kHeight);
    path.arcTo(0, kHeight - 2 * foot, 2 * foot, 2 * foot, 270, -90);
    path.lineTo(0, top);
    path.arcTo(0, 0, 2 * top, 2 * top, 180, -90);
    path.closeSubpath();
    return path;
}

// A pixel belongs to the window when its centre lies inside the outline.
bool insideOutline(const QPainterPath& path, int x, int y) {
    return path.contains(QPointF(x + 0.5, y + 0.5));
}

QFont font(int pixels, int weight, bool condensed = false) {
    QFont f(condensed ? "DejaVu Sans Condensed" : "DejaVu Sans");
    f.setPixelSize(pixels);
    f.setWeight(static_cast<QFont::Weight>(weight));
    if (condensed)
        f.setStretch(QFont::Condensed);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

QColor rgb(unsigned value, int alpha = 255) {
    return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF, alpha);
}

// Text with a one-pixel emboss: a light copy below, the text above it.
void engrave(QPainter& p, const QRectF& box, int flags, const QString& text, const QColor& ink,
             const QColor& light) {
    p.setPen(light);
    p.drawText(box.translated(0, 1), flags, text);
    p.setPen(ink);
    p.drawText(box, flags, text);
}

// A recess: dark edges top and left, light edges bottom and right, around `inner`.
void bevelIn(QPainter& p, const QRect& inner, int depth = 2) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 1; i <= depth; ++i) {
        const QRect r = inner.adjusted(-i, -i, i, i);
        p.setPen(i == 1 ? rgb(0x3A4049, 200) : rgb(0x000000, 70));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(i == 1 ? rgb(0xFFFFFF, 90) : rgb(0xFFFFFF, 190));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }
    p.restore();
}

// A fixed pseudo-random sequence, so that every build draws the same texture.
class Noise {
public:
    double next() {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(m_state >> 11) / static_cast<double>(1ULL << 53);
    }

private:
    unsigned long long m_state = 0x0A11CE5EEDULL;
};

// Brushed metal: horizontal streaks of slightly lighter and darker grey.
QImage brushedStreaks(int width, int height) {
    QImage streaks(width, height, QImage::Format_ARGB32_Premultiplied);
    streaks.fill(Qt::transparent);
    Noise noise;
    for (int y = 0; y < height; ++y) {
        double level = noise.next() - 0.5;
        for (int x = 0; x < width; ++x) {
            // A streak drifts slowly along its row.
            level = level * 0.96 + (noise.next() - 0.5) * 0.08;
            const int alpha = static_cast<int>(std::abs(level) * 70);
            const QColor c = level > 0 ? QColor(255, 255, 255, alpha) : QColor(0, 0, 0, alpha / 2);
            streaks.setPixelColor(x, y, c);
        }
    }
    return streaks;
}

// The emblem: a chrome ring round a blue disc with an antenna sending waves.
void drawEmblem(QPainter& p, const QPointF& centre, qreal radius) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient ring(centre - QPointF(radius, radius), centre + QPointF(radius, radius));
    ring.setColorAt(0, rgb(0xFFFFFF));
    ring.setColorAt(0.45, rgb(0xA9B3BD));
    ring.setColorAt(0.55, rgb(0x7D8792));
    ring.setColorAt(1, rgb(0xE3E8ED));
    p.setPen(QPen(rgb(0x14181C), 1));
    p.setBrush(ring);
    p.drawEllipse(centre, radius, radius);

    const qreal inner = radius * 0.78;
    QRadialGradient disc(centre - QPointF(inner * 0.3, inner * 0.45), inner * 1.4);
    disc.setColorAt(0, rgb(0x8CCBFF));
    disc.setColorAt(0.5, rgb(0x2673C9));
    disc.setColorAt(1, rgb(0x0A2F63));
    p.setPen(QPen(rgb(0x0B2140), 1));
    p.setBrush(disc);
    p.drawEllipse(centre, inner, inner);

    // Antenna: mast, tip and three waves on each side.
    const QPointF tip = centre + QPointF(0, -inner * 0.22);
    p.setPen(QPen(rgb(0xFFFFFF), radius * 0.11, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(tip, centre + QPointF(0, inner * 0.62));
    p.drawLine(centre + QPointF(-inner * 0.28, inner * 0.62),
               centre + QPointF(inner * 0.28, inner * 0.62));
    p.setPen(Qt::NoPen);
    p.setBrush(rgb(0xFFFFFF));
    p.drawEllipse(tip, radius * 0.1, radius * 0.1);
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 3; ++i) {
        const qreal r = inner * (0.16 + 0.17 * i);
        const QRectF arc(tip.x() - r, tip.y() - r, 2 * r, 2 * r);
        p.setPen(QPen(rgb(0xFFFFFF, 255 - 45 * i), radius * 0.075, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(arc, 130 * 16, 60 * 16);
        p.drawArc(arc, -10 * 16, 60 * 16);
    }

    // Glass: a soft highlight over the upper half.
    QLinearGradient glass(centre - QPointF(0, inner), centre);
    glass.setColorAt(0, rgb(0xFFFFFF, 150));
    glass.setColorAt(1, rgb(0xFFFFFF, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glass);
    p.drawEllipse(
        QRectF(centre.x() - inner * 0.8, centre.y() - inner * 0.95, inner * 1.6, inner * 1.05));
    p.restore();
}

// Everything but the buttons.
// At `scale` times the face's size: the same drawing, at twice the pixels
// for a screen at a device pixel ratio of 2.
QImage drawBase(int scale) {
    QImage image(kWidth * scale, kHeight * scale, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QPainterPath shell = outline();

    // Graphite shell.
    QLinearGradient graphite(0, 0, 0, kHeight);
    graphite.setColorAt(0, rgb(0x646D78));
    graphite.setColorAt(0.08, rgb(0x48505A));
    graphite.setColorAt(0.6, rgb(0x353B43));
    graphite.setColorAt(1, rgb(0x23272D));
    p.fillPath(shell, graphite);
    // A sheen down the left spine.
    QLinearGradient spine(0, 0, 68, 0);
    spine.setColorAt(0, rgb(0xFFFFFF, 0));
    spine.setColorAt(0.3, rgb(0xFFFFFF, 22));
    spine.setColorAt(0.55, rgb(0xFFFFFF, 0));
    p.save();
    p.setClipPath(shell);
    p.fillRect(QRect(0, 0, 68, kHeight), spine);
    // Gloss over the upper half of the title band.
    QLinearGradient gloss(0, 0, 0, 17);
    gloss.setColorAt(0, rgb(0xFFFFFF, 46));
    gloss.setColorAt(1, rgb(0xFFFFFF, 8));
    p.fillRect(QRect(0, 0, kWidth, 17), gloss);
    p.restore();
    // Rim: dark outer edge, light inner edge along the top.
    p.setPen(QPen(rgb(0x0C0F12), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shell);
    p.save();
    p.setClipRect(QRect(0, 0, kWidth, 40));
    p.setPen(QPen(rgb(0xFFFFFF, 70), 1));
    p.drawPath(QTransform::fromScale((kWidth - 4.0) / kWidth, (kHeight - 4.0) / kHeight)
                   .map(shell)
                   .translated(2, 2));
    p.restore();

    // Silver plate round the page area and the graphs.
    const QRectF plateRect(66.5, 32.5, 277, 404);
    QPainterPath plate;
    plate.addRoundedRect(plateRect, 10, 10);
    QPainterPath plateClip = plate.intersected(shell);
    QLinearGradient silver(0, plateRect.top(), 0, plateRect.bottom());
    silver.setColorAt(0, rgb(0xF1F4F7));
    silver.setColorAt(0.5, rgb(0xD2D8DE));
    silver.setColorAt(0.85, rgb(0xC2C9D0));
    silver.setColorAt(1, rgb(0xAEB6BF));
    p.fillPath(plateClip, silver);
    p.save();
    p.setClipPath(plateClip);
    if (scale == 1)
        p.drawImage(QPoint(66, 32), brushedStreaks(279, 406));
    else
        p.drawImage(QRectF(66, 32, 279, 406), brushedStreaks(279 * scale, 406 * scale));
    p.restore();
    p.setPen(QPen(rgb(0x1A1E23), 1));
    p.drawPath(plateClip);
    p.save();
    p.setClipPath(plateClip);
    p.setPen(QPen(rgb(0xFFFFFF, 200), 1));
    p.drawPath(plate.translated(1, 1));
    p.restore();

    // Emblem and name in the title band.
    drawEmblem(p, QPointF(34.5, 28.5), 21);
    {
        QFont title = font(17, QFont::Bold);
        title.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        QPainterPath word;
        word.addText(68, 23, title, "Orventa");
        p.fillPath(word.translated(0, 1), rgb(0x0A0C0F, 200));
        QLinearGradient chrome(0, 9, 0, 25);
        chrome.setColorAt(0, rgb(0xFFFFFF));
        chrome.setColorAt(0.5, rgb(0xDDE3E9));
        chrome.setColorAt(0.52, rgb(0xAEB8C3));
        chrome.setColorAt(1, rgb(0xE6EBF0));
        p.fillPath(word, chrome);
    }

    // Profile caption and box.
    p.setFont(font(10, QFont::DemiBold, true));
    engrave(p, QRectF(150, kProfileBox.top(), kProfileBox.left() - 155, kProfileBox.height()),
            Qt::AlignRight | Qt::AlignVCenter, "Profile", rgb(0xD7DEE6), rgb(0x000000, 150));
    bevelIn(p, kProfileBox);
    {
        QLinearGradient field(0, kProfileBox.top(), 0, kProfileBox.bottom());
        field.setColorAt(0, rgb(0xE4E9EE));
        field.setColorAt(1, rgb(0xFAFBFC));
        p.fillRect(kProfileBox, field);
        // Its drop-down button.
        const QRect button = inclusive(kProfileBox.right() - 16, kProfileBox.right() - 1,
                                       kProfileBox.top() + 1, kProfileBox.bottom() - 1);
        QLinearGradient face(0, button.top(), 0, button.bottom());
        face.setColorAt(0, rgb(0xF4F6F8));
        face.setColorAt(1, rgb(0xB9C1C9));
        p.fillRect(button, face);
        p.setPen(rgb(0x6B747E));
        p.drawLine(button.topLeft() - QPoint(1, 0), button.bottomLeft() - QPoint(1, 0));
        QPolygonF arrow;
        const QPointF c = QRectF(button).center();
        arrow << c + QPointF(-4, -2) << c + QPointF(4, -2) << c + QPointF(0, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(rgb(0x28303A));
        p.drawPolygon(arrow);
    }

    // The well the face buttons sit in, down the spine.
    {
        const QRectF well(4.5, 54.5, 59, 285);
        QPainterPath path;
        path.addRoundedRect(well, 6, 6);
        QLinearGradient depth(well.left(), 0, well.right(), 0);
        depth.setColorAt(0, rgb(0x15181C));
        depth.setColorAt(0.5, rgb(0x23282E));
        depth.setColorAt(1, rgb(0x1A1E22));
        p.fillPath(path, depth);
        p.setPen(QPen(rgb(0x08090B), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        p.setPen(QPen(rgb(0xFFFFFF, 45), 1));
        p.drawLine(QPointF(8, well.bottom() + 1), QPointF(well.right() - 4, well.bottom() + 1));
    }

    // Vent slots in the foot of the spine.
    for (int i = 0; i < 9; ++i) {
        const QRectF slot(14.5, 352.5 + i * 8, 40, 3);
        QPainterPath path;
        path.addRoundedRect(slot, 1.5, 1.5);
        p.fillPath(path, rgb(0x0B0D10));
        p.setPen(QPen(rgb(0xFFFFFF, 40), 1));
        p.drawLine(QPointF(slot.left() + 1, slot.bottom() + 1),
                   QPointF(slot.right() - 1, slot.bottom() + 1));
    }

    // Page area: a recessed light panel.
    bevelIn(p, kPageArea, 2);
    {
        QLinearGradient panel(0, kPageArea.top(), 0, kPageArea.bottom());
        panel.setColorAt(0, rgb(0xF7F9FB));
        panel.setColorAt(1, rgb(0xE2E7EC));
        p.fillRect(kPageArea, panel);
        p.setPen(rgb(0x000000, 28));
        p.drawLine(kPageArea.topLeft(), kPageArea.topRight());
        p.drawLine(kPageArea.topLeft(), kPageArea.bottomLeft());
    }

    // Graph slots with their captions.
    for (const auto& [graph, caption] : {std::pair{kStrengthGraph, "Signal\nStrength"},
                                         std::pair{kQualityGraph, "Signal\nQuality"}}) {
        bevelIn(p, graph, 2);
        QLinearGradient glass(0, graph.top(), 0, graph.bottom());
        glass.setColorAt(0, rgb(0x0A1A22));
        glass.setColorAt(1, rgb(0x13303B));
        p.fillRect(graph, glass);
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(rgb(0x2C6E7A, 90));
        for (int x = graph.left() + 9; x < graph.right(); x += 10)
            p.drawLine(x, graph.top() + 1, x, graph.bottom() - 1);
        p.drawLine(graph.left() + 1, graph.center().y(), graph.right() - 1, graph.center().y());
        p.restore();
        p.setFont(font(10, QFont::Bold, true));
        engrave(p, QRectF(71, graph.top() - 3, 59, graph.height() + 6),
                Qt::AlignRight | Qt::AlignVCenter, caption, rgb(0x2A323C), rgb(0xFFFFFF, 200));
    }

    // Maker's line at the foot of the plate.
    p.setFont(font(9, QFont::Bold, true));
    engrave(p, QRectF(71, 410, 263, 14), Qt::AlignRight | Qt::AlignVCenter, "802.11b  WIRELESS LAN",
            rgb(0x59636E), rgb(0xFFFFFF, 210));
    p.end();
    return image;
}

// A face button's key in one look, filling `r`.
void drawKey(QPainter& p, const QRect& r, const QString& label, Look look) {
    const QRectF key = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(key, 5, 5);
    QLinearGradient fill(0, key.top(), 0, key.bottom());
    QColor border, ink, shine;
    switch (look) {
    case Look::Normal:
        fill.setColorAt(0, rgb(0xF8FAFC));
        fill.setColorAt(0.46, rgb(0xDCE2E8));
        fill.setColorAt(0.5, rgb(0xC4CCD4));
        fill.setColorAt(1, rgb(0xE2E7EC));
        border = rgb(0x0E1114);
        ink = rgb(0x1C2733);
        shine = rgb(0xFFFFFF, 220);
        break;
    case Look::Hover:
        fill.setColorAt(0, rgb(0xF2FAFF));
        fill.setColorAt(0.46, rgb(0xB8DDFF));
        fill.setColorAt(0.5, rgb(0x7CBDF5));
        fill.setColorAt(1, rgb(0xBFE4FF));
        border = rgb(0x0B3E78);
        ink = rgb(0x032247);
        shine = rgb(0xFFFFFF, 255);
        break;
    case Look::Down:
        fill.setColorAt(0, rgb(0x7D8792));
        fill.setColorAt(0.5, rgb(0x9CA5AF));
        fill.setColorAt(1, rgb(0xB4BCC5));
        border = rgb(0x07090B);
        ink = rgb(0x0C131B);
        shine = rgb(0xFFFFFF, 60);
        break;
    }
    p.fillPath(shape, fill);
    if (look == Look::Hover) {
        // A glow rising from the lower edge.
        QRadialGradient glow(QPointF(key.center().x(), key.bottom()), key.width() * 0.7);
        glow.setColorAt(0, rgb(0xFFFFFF, 170));
        glow.setColorAt(1, rgb(0xFFFFFF, 0));
        p.fillPath(shape, glow);
    }
    if (look == Look::Down) {
        // Inner shadow along the top and left.
        p.save();
        p.setClipPath(shape);
        p.setPen(QPen(rgb(0x000000, 90), 3));
        p.drawLine(QPointF(key.left(), key.top() + 1), QPointF(key.right(), key.top() + 1));
        p.drawLine(QPointF(key.left() + 1, key.top()), QPointF(key.left() + 1, key.bottom()));
        p.restore();
    } else {
        // A bright line just inside the top edge.
        QPainterPath top;
        top.addRoundedRect(key.adjusted(1, 1, -1, -1), 4, 4);
        p.save();
        p.setClipRect(QRectF(key.left(), key.top(), key.width(), key.height() / 2));
        p.setPen(QPen(shine, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(top);
        p.restore();
    }
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    if (label.isEmpty())
        return;
    const bool twoLines = label.contains('\n');
    p.setFont(font(twoLines ? 10 : 11, QFont::Bold, true));
    QRectF box = key.adjusted(1, 0, -1, 0);
    if (look == Look::Down)
        box.translate(1, 1);
    const QColor light = look == Look::Down ? rgb(0xFFFFFF, 70) : rgb(0xFFFFFF, 200);
    engrave(p, box, Qt::AlignCenter, label, ink, light);
}

// The unlabelled seventh area: a blank plate with the wave mark pressed into it.
void drawBlank(QPainter& p, const QRect& r) {
    const QRectF plate = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(plate, 5, 5);
    QLinearGradient fill(0, plate.top(), 0, plate.bottom());
    fill.setColorAt(0, rgb(0x3A414A));
    fill.setColorAt(1, rgb(0x2A2F36));
    p.fillPath(shape, fill);
    p.setPen(QPen(rgb(0x0A0C0E), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    const QPointF c = plate.center() + QPointF(0, 6);
    for (int i = 1; i <= 3; ++i) {
        const qreal radius = 4.0 + 5 * i;
        const QRectF arc(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
        p.setPen(QPen(rgb(0x000000, 140), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(arc.translated(0, -1), 55 * 16, 70 * 16);
        p.setPen(QPen(rgb(0x8FB9E0, 150 - 30 * i), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(arc, 55 * 16, 70 * 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(rgb(0x8FB9E0, 200));
    p.drawEllipse(c, 2.2, 2.2);
}

// The close (x) and minimise (_) marks.
void drawMark(QPainter& p, const QRect& r, Kind kind, Look look) {
    const QRectF box = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 3, 3);
    QLinearGradient fill(0, box.top(), 0, box.bottom());
    QColor glyph = rgb(0xEEF2F6);
    switch (look) {
    case Look::Normal:
        fill.setColorAt(0, rgb(0x7C8692));
        fill.setColorAt(1, rgb(0x3A414A));
        break;
    case Look::Hover:
        if (kind == Kind::Close) {
            fill.setColorAt(0, rgb(0xFF9C8C));
            fill.setColorAt(1, rgb(0xD52A17));
        } else {
            fill.setColorAt(0, rgb(0x9FD3FF));
            fill.setColorAt(1, rgb(0x1F6FC6));
        }
        glyph = rgb(0xFFFFFF);
        break;
    case Look::Down:
        if (kind == Kind::Close) {
            fill.setColorAt(0, rgb(0x8A1C10));
            fill.setColorAt(1, rgb(0xC0392B));
        } else {
            fill.setColorAt(0, rgb(0x123F73));
            fill.setColorAt(1, rgb(0x2C73C0));
        }
        glyph = rgb(0xD8DEE4);
        break;
    }
    p.fillPath(shape, fill);
    p.setPen(QPen(rgb(0x06080A), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    const qreal shift = look == Look::Down ? 1 : 0;
    const QPointF c = box.center() + QPointF(shift, shift);
    p.setPen(QPen(glyph, 1.6, Qt::SolidLine, Qt::RoundCap));
    if (kind == Kind::Close) {
        p.drawLine(c + QPointF(-2.6, -2.6), c + QPointF(2.6, 2.6));
        p.drawLine(c + QPointF(-2.6, 2.6), c + QPointF(2.6, -2.6));
    } else {
        p.drawLine(c + QPointF(-2.5, 1.6), c + QPointF(2.5, 1.6));
    }
}

// The grip between the spine and the page area: a small knurled bar.
void drawGrip(QPainter& p, const QRect& r) {
    const QRectF bar = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bar, 2, 2);
    QLinearGradient fill(bar.left(), 0, bar.right(), 0);
    fill.setColorAt(0, rgb(0x2A3037));
    fill.setColorAt(0.5, rgb(0x59626C));
    fill.setColorAt(1, rgb(0x2A3037));
    p.fillPath(shape, fill);
    p.setPen(QPen(rgb(0x0B0D10), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int y = r.top() + 4; y <= r.bottom() - 4; y += 3) {
        p.setPen(rgb(0x0E1114));
        p.drawLine(r.left() + 1, y, r.right() - 1, y);
        p.setPen(rgb(0xFFFFFF, 60));
        p.drawLine(r.left() + 1, y + 1, r.right() - 1, y + 1);
    }
    p.restore();
}

QImage drawFace(const QImage& base, Look look, int scale) {
    QImage face = base.copy();
    QPainter p(&face);
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const Area& area : kAreas) {
        p.save();
        p.setClipRect(area.place);
        switch (area.kind) {
        case Kind::Key:
            drawKey(p, area.place, QString::fromUtf8(area.label), look);
            break;
        case Kind::Blank:
            drawBlank(p, area.place);
            break;
        case Kind::Close:
        case Kind::Minimise:
            drawMark(p, area.place, area.kind, look);
            break;
        case Kind::Grip:
            drawGrip(p, area.place);
            break;
        }
        p.restore();
    }
    p.end();
    return face;
}

// Flat colours only: each pixel is set, nothing is painted.
QImage drawMask(bool& areasInside) {
    const QPainterPath shell = outline();
    QImage mask(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            mask.setPixel(x, y, insideOutline(shell, x, y) ? kDragArea : kOutside);
    areasInside = true;
    for (const Area& area : kAreas)
        for (int y = area.place.top(); y <= area.place.bottom(); ++y)
            for (int x = area.place.left(); x <= area.place.right(); ++x) {
                areasInside = areasInside && insideOutline(shell, x, y);
                mask.setPixel(x, y, area.maskColour);
            }
    return mask;
}

// A 24-bit BMP file: bottom-up rows of B, G, R, each padded to four bytes.
std::string bmpFile(const QImage& image) {
    const int width = image.width();
    const int height = image.height();
    const std::uint32_t stride = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
    orv::ByteWriter packed;
    packed.u32(40)
        .u32(static_cast<std::uint32_t>(width))
        .u32(static_cast<std::uint32_t>(height))
        .u16(1)
        .u16(24)
        .u32(0)
        .u32(stride * static_cast<std::uint32_t>(height))
        .u32(3780) // 96 dots per inch
        .u32(3780)
        .u32(0)
        .u32(0);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = image.pixel(x, y);
            packed.u8(static_cast<std::uint8_t>(qBlue(pixel)))
                .u8(static_cast<std::uint8_t>(qGreen(pixel)))
                .u8(static_cast<std::uint8_t>(qRed(pixel)));
        }
        for (std::uint32_t pad = static_cast<std::uint32_t>(width) * 3; pad < stride; ++pad)
            packed.u8(0);
    }
    CDib dib;
    std::ostringstream out;
    if (!dib.Attach(packed.data(), CDib::Ownership::None) || !dib.Write(out))
        return {};
    return out.str();
}

// Bytes as an ordinary string literal: three-digit octal escapes (never
// extended by a following digit) except for plain printable characters.
std::string literal(const std::string& bytes) {
    std::string text = "    \"";
    int column = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '"' && byte != '?') {
            text += static_cast<char>(byte);
            ++column;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            text += escape;
            column += 4;
        }
        if (column >= 96) {
            text += "\"\n    \"";
            column = 0;
        }
    }
    return text + "\"";
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: face_generator OUT_DIR [PNG_DIR]\n");
        return 2;
    }
    // Text needs the font database, which needs an application; no display is used.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    bool areasInside = false;
    const QImage base = drawBase(1);
    const struct {
        const char* name;
        const char* symbol;
        QImage image;
    } bitmaps[] = {
        {"IDB_FACE", "kFace", drawFace(base, Look::Normal, 1)},
        {"IDB_FACE_FOCUS", "kFaceFocus", drawFace(base, Look::Hover, 1)},
        {"IDB_FACE_DOWN", "kFaceDown", drawFace(base, Look::Down, 1)},
        {"IDB_FACE_MASK", "kFaceMask", drawMask(areasInside)},
    };
    if (!areasInside) {
        std::fprintf(stderr, "face_generator: a face area lies outside the outline\n");
        return 1;
    }

    const QDir out(QString::fromLocal8Bit(argv[1]));
    std::string source = "// Made by assets/face_generator.cpp; do not edit.\n"
                         "#include \"cfgutil/skin/face_bitmaps.h\"\n\n"
                         "namespace {\n\n";
    std::string table;
    for (const auto& bitmap : bitmaps) {
        const std::string bmp = bmpFile(bitmap.image);
        const QString name = QString::fromUtf8(bitmap.name);
        if (bmp.empty() || !writeFile(out.filePath(name + ".bmp"),
                                      QByteArray(bmp.data(), static_cast<qsizetype>(bmp.size())))) {
            std::fprintf(stderr, "face_generator: cannot write %s.bmp\n", bitmap.name);
            return 1;
        }
        const std::string symbol = bitmap.symbol;
        source += "const unsigned char " + symbol + "[] =\n" + literal(bmp) + ";\n";
        source += "const std::size_t " + symbol + "Size = sizeof " + symbol + " - 1;\n\n";
        table +=
            "    {\"" + std::string(bitmap.name) + "\", {" + symbol + ", &" + symbol + "Size}},\n";
    }
    // The three faces at twice the size, as PNG files (the mask stays one:
    // the window's shape is in the face's own pixels at any scale).
    const QImage base2x = drawBase(2);
    const struct {
        const char* name;
        const char* symbol;
        QImage image;
    } faces2x[] = {
        {"IDB_FACE", "kFace2x", drawFace(base2x, Look::Normal, 2)},
        {"IDB_FACE_FOCUS", "kFaceFocus2x", drawFace(base2x, Look::Hover, 2)},
        {"IDB_FACE_DOWN", "kFaceDown2x", drawFace(base2x, Look::Down, 2)},
    };
    std::string table2x;
    for (const auto& face : faces2x) {
        QByteArray png;
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !face.image.save(&buffer, "PNG")) {
            std::fprintf(stderr, "face_generator: cannot draw %s at 2x\n", face.name);
            return 1;
        }
        const std::string bytes(png.constData(), static_cast<std::size_t>(png.size()));
        const std::string symbol = face.symbol;
        source += "const unsigned char " + symbol + "[] =\n" + literal(bytes) + ";\n";
        source += "const std::size_t " + symbol + "Size = sizeof " + symbol + " - 1;\n\n";
        table2x +=
            "    {\"" + std::string(face.name) + "\", {" + symbol + ", &" + symbol + "Size}},\n";
    }
    source += "} // namespace\n\nconst orv::res::BitmapResource kFaceBitmaps[4] = {\n" + table +
              "};\n\nconst orv::res::BitmapResource kFaceBitmaps2x[3] = {\n" + table2x + "};\n";
    if (!writeFile(out.filePath("face_bitmaps.cpp"),
                   QByteArray(source.data(), static_cast<qsizetype>(source.size())))) {
        std::fprintf(stderr, "face_generator: cannot write face_bitmaps.cpp\n");
        return 1;
    }
    if (argc > 2) {
        const QDir pngs(QString::fromLocal8Bit(argv[2]));
        for (const auto& bitmap : bitmaps)
            bitmap.image.save(pngs.filePath(QString::fromUtf8(bitmap.name) + ".png"), "PNG");
    }
    return 0;
}
