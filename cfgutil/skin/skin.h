// The skin engine: a frameless window whose shape, background and buttons come
// from four bitmaps of one size. The normal, hover ("focus") and pressed
// ("down") faces are pictures of the whole window; the mask gives each area a
// flat colour: the transparent colour lies outside the window, the drag colour
// moves it, and each button owns the pixels of its own colour. A button is
// drawn by painting the whole face of its state clipped to its area.
//
// The skin knows nothing of pages or commands: the window passes its mouse
// events here and asks ButtonAt which command lies under a point.
#pragma once

#include "cfgutil/skin/dib.h"

#include <QEvent>
#include <QPixmap>
#include <QPoint>
#include <QRegion>

#include <memory>
#include <vector>

class QPainter;
class QWidget;
class CSkin;

// The command a released button posts to its window. Nothing has to handle it.
class SkinCommandEvent : public QEvent {
public:
    static QEvent::Type eventType();
    explicit SkinCommandEvent(int id) : QEvent(eventType()), m_id(id) {}
    int id() const { return m_id; }

private:
    int m_id;
};

class CSkinButton {
public:
    static constexpr int kPushButton = 1;

    CSkinButton(CSkin& skin, DibColour colour, QRegion region);

    int Kind() const { return kPushButton; }
    DibColour Colour() const { return m_colour; }
    int CommandId() const { return m_nId; }
    void SetCommandId(int id) { m_nId = id; }
    bool Hover() const { return m_bHover; }
    void SetHover(bool hover) { m_bHover = hover; }
    const QRegion& Region() const { return m_region; }
    bool Contains(QPoint point) const { return m_region.contains(point); }

    // Paints the face of the button's state, clipped to its area.
    void Draw(QPainter& painter) const;
    // Asks the window to repaint the button's area.
    void Redraw() const;

private:
    CSkin& m_skin;
    DibColour m_colour;
    QRegion m_region; // empty when the mask could not be read
    int m_nId = -1;
    bool m_bHover = false;
};

class CSkin {
public:
    CSkin();
    ~CSkin();
    CSkin(const CSkin&) = delete;
    CSkin& operator=(const CSkin&) = delete;

    // Loads the three faces from the resource source in use and builds the
    // window region (all but the transparent colour) and the drag region (only
    // the drag colour) from the program's own mask. A mask that cannot be read
    // leaves the regions empty: the window stays rectangular and nothing drags.
    bool LoadFace(DibColour transparent, DibColour drag);
    // A push button over the pixels of `colour`; false before LoadFace.
    bool AddButton(int id, DibColour colour);
    // The first time only: sizes the window to the face and gives it its shape.
    bool AttachWindow(QWidget* window);

    void Paint(QPainter& painter) const;
    void OnMouseMove(Qt::MouseButtons buttons, int x, int y);
    void OnLButtonDown(int x, int y);
    void OnLButtonUp(int x, int y);
    // The command id of the first button, in the order added, whose area holds
    // the point; -1 when none does.
    int ButtonAt(int x, int y) const;

    const QRegion& WindowRegion() const { return m_windowRegion; }
    const QRegion& DragRegion() const { return m_dragRegion; }
    const std::vector<std::unique_ptr<CSkinButton>>& Buttons() const { return m_buttons; }
    const CSkinButton* PressedButton() const { return m_pPressed; }
    QWidget* Window() const { return m_pWindow; }

    // The face a button shows: pressed, hover or normal.
    enum class Face { Normal, Focus, Down };
    const QPixmap& FaceImage(Face face) const;
    // The face to paint on a device of this pixel ratio: drawn at 2x where
    // the screen asks for more than 1x and the faces are the program's own.
    const QPixmap& FaceImageFor(Face face, qreal devicePixelRatio) const;

private:
    friend class CSkinButton;
    CSkinButton* ButtonUnder(QPoint point) const;
    // Moves the window with the mouse when the window system cannot.
    void DragTo();

    QPixmap m_faces[3];
    QPixmap m_faces2x[3]; // null where there is none
    int m_nWidth = 0;
    int m_nHeight = 0;
    QRegion m_windowRegion;
    QRegion m_dragRegion;
    DibColour m_transparent = 0;
    DibColour m_drag = 0;
    bool m_bLoaded = false;
    std::vector<std::unique_ptr<CSkinButton>> m_buttons;
    CSkinButton* m_pPressed = nullptr;
    QPoint m_lastPoint{-1, -1};
    QWidget* m_pWindow = nullptr;
    // A move that the skin does itself: the grab point in window coordinates.
    bool m_bDragging = false;
    QPoint m_dragGrab;
};
