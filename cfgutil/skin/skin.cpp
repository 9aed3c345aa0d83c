/*
 * Draws a window out of full-size face pictures and turns its mouse events into hover, pressed and
 * drag state. LoadFace comes first: it drops the button list, sets the flag AddButton checks and
 * computes the size and shape AttachWindow gives the window. The mouse handlers record the last
 * point, change button state and ask the window to repaint; Paint later reads that state to pick
 * the picture for each button. A press ends either as a command event posted to the window or as
 * nothing, depending on where it is released.
 */
#include "cfgutil/skin/skin.h"

#include "cfgutil/skin/face_bitmaps.h"
#include "cfgutil/skin/mask_region.h"
#include "platform/gui/icon_loader.h"

#include <QCoreApplication>
#include <QCursor>
#include <QPainter>
#include <QWidget>
#include <QWindow>

namespace {

constexpr const char* kFaceNames[] = {"IDB_FACE", "IDB_FACE_FOCUS", "IDB_FACE_DOWN"};

} // namespace

// The static registers the number on the first call and hands back the same one afterwards, so a
// receiver can compare an event's type with this.
QEvent::Type SkinCommandEvent::eventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

CSkinButton::CSkinButton(CSkin& skin, DibColour colour, QRegion region)
    : m_skin(skin), m_colour(colour), m_region(std::move(region)) {}

void CSkinButton::Draw(QPainter& painter) const {
    auto face = CSkin::Face::Normal;
    // The pressed face needs the pointer to be over the button still: sliding off with the mouse
    // held falls through to the hover or normal face, and sliding back shows it down again.
    if (m_skin.m_pPressed == this && m_region.contains(m_skin.m_lastPoint))
        face = CSkin::Face::Down;
    else if (m_bHover)
        face = CSkin::Face::Focus;
    const QPixmap& image = m_skin.FaceImageFor(face, painter.device()->devicePixelRatio());
    if (image.isNull() || m_region.isEmpty())
        return;
    // setClipRegion replaces the painter's clip, so save and restore keep one button's area from
    // limiting whatever is painted next.
    painter.save();
    painter.setClipRegion(m_region);
    painter.drawPixmap(0, 0, image);
    painter.restore();
}

void CSkinButton::Redraw() const {
    if (m_skin.m_pWindow && !m_region.isEmpty())
        m_skin.m_pWindow->update(m_region);
}

CSkin::CSkin() = default;
CSkin::~CSkin() = default;

bool CSkin::LoadFace(DibColour transparent, DibColour drag) {
    m_transparent = transparent;
    m_drag = drag;
    m_buttons.clear();
    for (int i = 0; i < 3; ++i) {
        m_faces[i] = orv::loadBitmap(kFaceNames[i]);
        // The program's own faces come at 2x too; a language library's faces
        // win over them, and then serve every screen.
        const orv::res::BitmapResource* inUse = orv::res::findBitmap(kFaceNames[i]);
        m_faces2x[i] = QPixmap();
        // Comparing the data pointers, not the contents, tells whether the bitmap found is the
        // built-in one. A replacement has other storage, and its 2x slot stays null.
        if (inUse && inUse->image.bytes().data() == kFaceBitmaps[i].image.bytes().data()) {
            m_faces2x[i] = orv::pixmapFromBytes(kFaceBitmaps2x[i].image.bytes());
            // With a ratio of 2, a picture 800 pixels wide covers 400 units, so it lines up with
            // the 1x face and the mask regions.
            m_faces2x[i].setDevicePixelRatio(2);
        }
    }
    m_nWidth = m_faces[0].width();
    m_nHeight = m_faces[0].height();
    m_windowRegion = BuildMaskRegion(transparent, MaskMode::AllBut).value_or(QRegion());
    m_dragRegion = BuildMaskRegion(drag, MaskMode::Only).value_or(QRegion());
    m_bLoaded = true;
    return true;
}

bool CSkin::AddButton(int id, DibColour colour) {
    if (!m_bLoaded)
        return false;
    // An unreadable mask gives an empty region. The button is still added and the call succeeds,
    // but it contains no point and draws nothing.
    auto button = std::make_unique<CSkinButton>(
        *this, colour, BuildMaskRegion(colour, MaskMode::Only).value_or(QRegion()));
    button->SetCommandId(id);
    m_buttons.push_back(std::move(button));
    return true;
}

bool CSkin::AttachWindow(QWidget* window) {
    if (m_pWindow || !window)
        return false;
    m_pWindow = window;
    // A frameless window's client area is the whole window.
    window->setFixedSize(m_nWidth, m_nHeight);
    if (!m_windowRegion.isEmpty())
        window->setMask(m_windowRegion);
    window->update();
    return true;
}

const QPixmap& CSkin::FaceImage(Face face) const {
    return m_faces[static_cast<int>(face)];
}

const QPixmap& CSkin::FaceImageFor(Face face, qreal devicePixelRatio) const {
    const QPixmap& sharp = m_faces2x[static_cast<int>(face)];
    // A ratio of 1.5 takes the 2x picture if there is one; a ratio of 1, or a null 2x picture,
    // takes the plain face.
    return devicePixelRatio > 1 && !sharp.isNull() ? sharp : FaceImage(face);
}

void CSkin::Paint(QPainter& painter) const {
    const QPixmap& face = FaceImageFor(Face::Normal, painter.device()->devicePixelRatio());
    if (!face.isNull())
        painter.drawPixmap(0, 0, face);
    for (const auto& button : m_buttons)
        button->Draw(painter);
}

CSkinButton* CSkin::ButtonUnder(QPoint point) const {
    for (const auto& button : m_buttons)
        if (button->Contains(point))
            return button.get();
    return nullptr;
}

int CSkin::ButtonAt(int x, int y) const {
    const CSkinButton* button = ButtonUnder({x, y});
    return button ? button->CommandId() : -1;
}

void CSkin::DragTo() {
    // The new top-left corner is the screen position less the grab point: cursor (500, 300) and
    // grab (20, 10) put the window at (480, 290). Window coordinates would not do, as they shift
    // with the window.
    if (m_pWindow)
        m_pWindow->move(QCursor::pos() - m_dragGrab);
}

void CSkin::OnMouseMove(Qt::MouseButtons buttons, int x, int y) {
    if (!m_pWindow)
        return;
    const QPoint point(x, y);
    m_lastPoint = point;
    const bool leftHeld = buttons & Qt::LeftButton;
    if (m_bDragging) {
        // A move without the left button held ends the drag, even if no release was delivered
        // here.
        if (leftHeld)
            DragTo();
        else
            m_bDragging = false;
        return;
    }
    // While a button is held down it alone follows the pointer; the others do not light up as the
    // mouse passes over them.
    if (m_pPressed && leftHeld) {
        m_pPressed->SetHover(m_pPressed->Contains(point));
        m_pPressed->Redraw();
        return;
    }
    for (const auto& button : m_buttons) {
        const bool inside = button->Contains(point);
        if (inside && !button->Hover()) {
            button->SetHover(true);
            button->Redraw();
        } else if (!inside && button->Hover() && !leftHeld) {
            button->SetHover(false);
            button->Redraw();
        }
    }
}

void CSkin::OnLButtonDown(int x, int y) {
    const QPoint point(x, y);
    m_lastPoint = point;
    // A press outside the buttons stores null, which also forgets an earlier pressed button.
    if ((m_pPressed = ButtonUnder(point)))
        m_pPressed->Redraw();
    if (m_pWindow && m_dragRegion.contains(point)) {
        // As a press on a caption: the window system moves the window where it
        // can; elsewhere the skin follows the mouse itself until the release.
        QWindow* handle = m_pWindow->windowHandle();
        // There may be no native window yet, or the platform may refuse the move; both cases fall
        // back to DragTo.
        if (!handle || !handle->startSystemMove()) {
            m_bDragging = true;
            m_dragGrab = point;
        }
    }
}

void CSkin::OnLButtonUp(int x, int y) {
    const QPoint point(x, y);
    m_bDragging = false;
    if (CSkinButton* pressed = m_pPressed) {
        m_pPressed = nullptr;
        // Releasing outside the button cancels the command. The event is posted, so the window
        // handles it from the event loop after this method has returned; the queue owns and
        // deletes it.
        if (pressed->Contains(point) && m_pWindow)
            QCoreApplication::postEvent(m_pWindow, new SkinCommandEvent(pressed->CommandId()));
        pressed->Redraw();
    }
    m_lastPoint = point;
}
