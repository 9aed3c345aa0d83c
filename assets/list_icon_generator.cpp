// Draws the configuration utility's list icons and writes them as a C++
// source of embedded PNG files (and, with a second argument, as PNG files to
// look at).
//
//   list_icon_generator OUT.cpp [PNG_DIR]
//
// 138, a station (an ad hoc network): a laptop. 139, an access point (an
// infrastructure network): a small box with an antenna sending waves. At 16
// pixels each is laid pixel by pixel from a grid of colour letters, so every
// edge is crisp; at 32 pixels the same picture is drawn with smooth shapes on
// whole and half pixels.
#include "icon_source.h"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kStation = 138;
constexpr int kAccessPoint = 139;
const int kIcons[] = {kStation, kAccessPoint};
const int kSizes[] = {16, 32};

// The palette of both icons.
const QColor kFrame(0x33, 0x39, 0x44); // laptop lid, box outline
const QColor kScreenTop(0x8C, 0xC8, 0xFF);
const QColor kScreen(0x2F, 0x80, 0xDE);
const QColor kScreenLow(0x1C, 0x58, 0xAE);
const QColor kGlare(0xD8, 0xEE, 0xFF);
const QColor kDeck(0xD9, 0xDD, 0xE2); // laptop keyboard deck, box top
const QColor kDeckShade(0xA9, 0xB0, 0xB9);
const QColor kEdge(0x5E, 0x65, 0x6F);
const QColor kMast(0x4A, 0x50, 0x5A);
const QColor kTip(0xF0, 0x62, 0x1E);
const QColor kWave(0x22, 0xA8, 0x3A);
const QColor kLed(0x3C, 0xE0, 0x4E);

QColor colourOf(char letter) {
    switch (letter) {
    case '#':
        return kFrame;
    case 't':
        return kScreenTop;
    case 'B':
        return kScreen;
    case 'n':
        return kScreenLow;
    case 'w':
        return kGlare;
    case 'g':
        return kDeck;
    case 'G':
        return kDeckShade;
    case 'd':
        return kEdge;
    case 'M':
        return kMast;
    case 'r':
        return kTip;
    case '~':
        return kWave;
    case 'L':
        return kLed;
    default:
        return Qt::transparent;
    }
}

// 16 x 16, one letter per pixel; '.' is transparent.
// clang-format off
const char* const kStation16[16] = {
    "................",
    "................",
    "................",
    "..############..",
    "..#ttttttttww#..",
    "..#BBBBBBBBBw#..",
    "..#BBBBBBBBBB#..",
    "..#BBBBBBBBBB#..",
    "..#BBBBBBBBBB#..",
    "..#nnnnnnnnnn#..",
    "..############..",
    ".gggggggggggggg.",
    "gGgGgGgGgGgGgGgg",
    "gggggggddggggggg",
    "dddddddddddddddd",
    "................",
};

const char* const kAccessPoint16[16] = {
    "................",
    "..~..........~..",
    ".~...~....~...~.",
    ".~..~..rr..~..~.",
    ".~..~..rr..~..~.",
    ".~...~.MM.~...~.",
    "..~....MM....~..",
    ".......MM.......",
    ".......MM.......",
    ".......MM.......",
    ".##############.",
    ".#gggggggggggg#.",
    ".#gLgLgLgggggg#.",
    ".#GGGGGGGGGGGG#.",
    ".##############.",
    "................",
};

// clang-format on

QImage fromGrid(const char* const grid[16]) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16 && grid[y][x]; ++x)
            image.setPixelColor(x, y, colourOf(grid[y][x]));
    return image;
}

void drawStation32(QPainter& p) {
    // Lid: a dark frame round a screen that lightens towards the top.
    const QRectF lid(4, 4, 24, 18);
    p.setPen(Qt::NoPen);
    p.setBrush(kFrame);
    p.drawRoundedRect(lid, 2, 2);
    const QRectF screen(6, 6, 20, 14);
    QLinearGradient light(screen.topLeft(), screen.bottomLeft());
    light.setColorAt(0, kScreenTop);
    light.setColorAt(0.45, kScreen);
    light.setColorAt(1, kScreenLow);
    p.setBrush(light);
    p.drawRect(screen);
    // A glare across the upper right corner.
    QPainterPath glare;
    glare.moveTo(18, 6);
    glare.lineTo(26, 6);
    glare.lineTo(26, 10);
    glare.closeSubpath();
    QColor glareColour = kGlare;
    glareColour.setAlpha(150);
    p.setBrush(glareColour);
    p.drawPath(glare);

    // Deck: a shallow trapezoid with rows of keys, and its front edge.
    QPainterPath deck;
    deck.moveTo(3, 22);
    deck.lineTo(29, 22);
    deck.lineTo(32, 27);
    deck.lineTo(0, 27);
    deck.closeSubpath();
    QLinearGradient deckLight(0, 22, 0, 27);
    deckLight.setColorAt(0, QColor(0xEC, 0xEF, 0xF2));
    deckLight.setColorAt(1, kDeck);
    p.setBrush(deckLight);
    p.setPen(QPen(kDeckShade, 1));
    p.drawPath(deck);
    p.setPen(Qt::NoPen);
    p.setBrush(kDeckShade);
    for (int x = 5; x <= 25; x += 3)
        p.drawRect(QRectF(x, 23, 2, 1));
    for (int x = 4; x <= 26; x += 3)
        p.drawRect(QRectF(x, 25, 2, 1));
    p.setBrush(kEdge);
    p.drawRoundedRect(QRectF(0, 27, 32, 2), 1, 1);
    p.setBrush(kDeckShade);
    p.drawRect(QRectF(13, 27, 6, 1)); // the notch to open the lid
}

void drawAccessPoint32(QPainter& p) {
    const QPointF tip(16, 8.5);
    // Waves: two arcs on each side of the antenna's tip.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kWave, 2, Qt::SolidLine, Qt::RoundCap));
    for (const qreal r : {5.5, 10.5}) {
        const QRectF ring(tip.x() - r, tip.y() - r, 2 * r, 2 * r);
        p.drawArc(ring, 140 * 16, 80 * 16);
        p.drawArc(ring, -40 * 16, 80 * 16);
    }
    // Mast and tip.
    p.setPen(Qt::NoPen);
    p.setBrush(kMast);
    p.drawRect(QRectF(14.5, 10, 3, 11));
    QRadialGradient shine(tip - QPointF(1, 1), 3.5);
    shine.setColorAt(0, QColor(0xFF, 0xC8, 0x8A));
    shine.setColorAt(1, kTip);
    p.setBrush(shine);
    p.drawEllipse(tip, 3, 3);
    // Box: light top, shaded front, a row of lit lamps.
    const QRectF box(2, 20, 28, 10);
    p.setBrush(kFrame);
    p.drawRoundedRect(box, 2, 2);
    QLinearGradient face(0, 21, 0, 29);
    face.setColorAt(0, QColor(0xF2, 0xF4, 0xF6));
    face.setColorAt(1, kDeckShade);
    p.setBrush(face);
    p.drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), 1, 1);
    p.setBrush(kLed);
    for (const qreal x : {6.0, 10.0, 14.0})
        p.drawEllipse(QPointF(x, 25), 1.3, 1.3);
}

QImage draw(int id, int size) {
    if (size == 16)
        return fromGrid(id == kStation ? kStation16 : kAccessPoint16);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    if (id == kStation)
        drawStation32(p);
    else
        drawAccessPoint32(p);
    p.end();
    return image;
}

} // namespace

int main(int argc, char** argv) {
    for (const char* const* grid : {kStation16, kAccessPoint16})
        for (int y = 0; y < 16; ++y)
            if (std::strlen(grid[y]) != 16) {
                std::fprintf(stderr, "list_icon_generator: row %d is not 16 pixels\n", y);
                return 1;
            }
    std::vector<icon_source::DrawnIcon> icons;
    for (const int id : kIcons) {
        icon_source::DrawnIcon& drawn = icons.emplace_back(icon_source::DrawnIcon{id, {}});
        for (const int size : kSizes)
            drawn.images.push_back(draw(id, size));
    }
    return icon_source::write(
        argc, argv,
        {"list_icon_generator", "cfgutil/list_icons.h", "listIcon", "kListIcons", "kListIconSet"},
        icons);
}
