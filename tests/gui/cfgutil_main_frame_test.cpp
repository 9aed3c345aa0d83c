// The configuration utility's window on the offscreen platform, against a
// virtual adapter in the test's own machine root: what it builds and in which
// state, face buttons pressed at points inside their mask areas, the marks
// acting on the release, hover and pressed images, the refresh timer's removal
// rule, and the rescaling of controls on a 120 dpi screen.
#include "cfgutil/cfgutil_resources.h"
#include "cfgutil/face_access.h"
#include "cfgutil/level_graph.h"
#include "cfgutil/main_frame.h"
#include "cfgutil/resource_ids.h"
#include "cfgutil/screen_scale.h"
#include "orvlib/OrvLib.h"
#include "orvlib/virtual_adapter.h"
#include "platform/gui/dialog_builder.h"
#include "platform/win32/resources.h"
#include "tools/device_install.h"

#include "tests/support/loopback_adapter.h"
#include "tests/support/desktop_session.h"
#include "tests/support/temp_root.h"

#include <QAccessible>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace {

// Relative luminance and contrast ratio as WCAG 2 defines them.
double luminance(QRgb rgb) {
    // Turns one 8-bit channel into linear light: dark values lie on a straight segment, the others
    // on a power curve. 0 gives 0 and 255 gives 1, so both ends come out exact.
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The three weights add up to 1, so white has luminance 1 and black 0. qRed, qGreen and qBlue
    // ignore the alpha byte, so a colour gives the same result with or without it.
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

// The order of the arguments does not matter, because the lighter colour goes on top of the
// fraction. Equal colours give 1, and black with white gives (1 + 0.05) / (0 + 0.05) = 21. The
// 0.05 also keeps the division defined when one colour is black.
double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of a text with its background in a picture of it: the most
// common colour is the background, the colour farthest from it the text.
double strongestContrast(const QImage& image) {
    // The alpha byte is masked off when counting, so one colour with different alpha bytes counts
    // as one. The map is ordered by colour value, which makes the choice of background repeatable:
    // if two colours are equally common, max_element returns the first, the one with the smaller
    // value.
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) & 0xFFFFFF];
    // An empty picture gives 0, below any real ratio, so a caller that asks for a minimum contrast
    // fails instead of passing on nothing.
    if (counts.empty())
        return 0;
    const QRgb background =
        std::max_element(counts.begin(), counts.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; })
            ->first;
    // The search takes the maximum and not an average, because the smoothed edges of letters lie
    // between the text colour and the background and would pull an average down. The start value 1
    // is also the result for a picture of a single colour.
    double best = 1;
    for (const auto& [colour, count] : counts)
        best = std::max(best, contrast(colour, background));
    return best;
}


// A point well inside each face button's area, and the page it shows.
struct FacePoint {
    // The name is for SCOPED_TRACE, so that a failure tells Exit from Close. The id cannot do
    // that, since both carry ID_FACE_CLOSE.
    const char* name;
    QPoint point;
    int id;
};

// The left column of buttons repeats every 40 pixels, from y 76 for Config to y 276 for Exit. The
// order of the rows matters to facePoint, which returns the first match: for ID_FACE_CLOSE that is
// the close mark at {335, 12} and not Exit.
const FacePoint kFacePoints[] = {
    {"Close", {335, 12}, ID_FACE_CLOSE},        {"Minimize", {323, 15}, ID_FACE_MINIMIZE},
    {"Config", {34, 76}, ID_FACE_CONFIG},       {"Advanced", {34, 116}, ID_FACE_ADVANCED},
    {"Status", {34, 156}, ID_FACE_STATUS},      {"Statistics", {34, 196}, ID_FACE_STATISTICS},
    {"About", {34, 236}, ID_FACE_ABOUT},        {"Exit", {34, 276}, ID_FACE_CLOSE},
};

const QPoint kDragPoint{200, 420}; // below the graphs: face, no button
// One more step of 40 pixels below Exit, 276 + 40 = 316. The tests expect this place to answer
// like bare face: no button there and no change of page on a press.
const QPoint kSeventhArea{34, 316};

// Looks a point up by command id and takes the first row that matches. An unknown id gives the
// null point (0, 0), which lies in the cut-off corner of the window, so a press there meets no
// button.
QPoint facePoint(int id) {
    for (const FacePoint& face : kFacePoints)
        if (face.id == id)
            return face.point;
    return {};
}

// Builds a mouse event by hand and delivers it straight to the given widget, without Qt looking
// for a child under the point. `button` is the one that caused the event, `held` the ones down
// after it. sendEvent returns when the handler has run, so direct effects can be checked at once,
// while events the handler posts wait for processEvents.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint point, Qt::MouseButton button,
               Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(point), widget->mapToGlobal(QPointF(point)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// In a press the button that went down already counts as held, so it is passed both as the cause
// and in the held set.
void press(QWidget* widget, QPoint point) {
    sendMouse(widget, QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton);
}
// In a release the button is still the cause but no longer held, as in the events Qt itself makes.
// A handler that looks at buttons() therefore sees none down.
void release(QWidget* widget, QPoint point) {
    sendMouse(widget, QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton);
}
// A move has no causing button. The `held` argument tells plain hovering, the default, from
// dragging with the left button down.
void move(QWidget* widget, QPoint point, Qt::MouseButtons held = Qt::NoButton) {
    sendMouse(widget, QEvent::MouseMove, point, Qt::NoButton, held);
}

// Counts the command events the skin posts to the window.
class CommandCounter : public QObject {
public:
    // The ids in order of delivery, duplicates kept, so a test can check that a command came
    // exactly once.
    std::vector<int> ids;
    bool eventFilter(QObject*, QEvent* event) override {
        // The event type is compared first because the cast is unchecked: it is valid only for an
        // event that really is a SkinCommandEvent.
        if (event->type() == SkinCommandEvent::eventType())
            ids.push_back(static_cast<SkinCommandEvent*>(event)->id());
        // False lets the event go on to the window, so counting changes nothing in how the window
        // behaves.
        return false;
    }
};

// The fixture for tests of the whole window. SetUp installs an adapter but makes no window, so
// that a test can still change the adapter's settings or remove it first. Then open() builds and
// shows the window, the mouse helpers drive it, and pageOnView, shownPixel and facePixel read back
// what it shows.
class UtilityWindow : public testing::Test {
protected:
    // Declared before the window, so it is constructed first and destroyed last. The window, which
    // works on the adapter in this root, is gone by the time the root is taken down.
    orv::test::TempRoot root;
    std::unique_ptr<CMainFrame> frame;

    void SetUp() override {
        orv::res::setProgramTable(&CfgUtilResources());
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // adapter.
        ASSERT_TRUE(orv::test::installOnLoopback());
    }

    void TearDown() override { frame.reset(); }

    // Call this before open(): the test of this mode expects the buttons and the first page to be
    // chosen while the window is built. The assertion leaves only this helper when no adapter is
    // present, and the calling test goes on.
    static void setWindowsConfig(bool on) {
        auto adapter = orv::vadapter::VirtualAdapter::firstPresent();
        ASSERT_TRUE(adapter);
        adapter->changeSettings([on](orv::vadapter::Settings& settings) {
            settings.windowsConfig = on;
        });
    }

    // Create comes first, then AttachSkin, then show, and the pending events run last so that the
    // window has settled before a test looks at it. An assertion that fails here ends only this
    // function: the test goes on with a frame that may be half built. Calling it again replaces
    // the earlier window.
    void open(ScreenScale scale = {}) {
        frame = std::make_unique<CMainFrame>(scale);
        ASSERT_TRUE(frame->Create());
        ASSERT_TRUE(frame->AttachSkin());
        frame->show();
        QCoreApplication::processEvents();
    }

    // The page on view, by the face command that shows it; 0 when none or several.
    int pageOnView() const {
        // Each page is paired with the face command that should bring it up, so a test can compare
        // the result with the command it sent.
        const std::pair<QWidget*, int> pages[] = {
            {frame->ConfigContainer(), ID_FACE_CONFIG},
            {frame->AdvancedContainer(), ID_FACE_ADVANCED},
            {frame->StatusList(), ID_FACE_STATUS},
            {frame->StatisticsList(), ID_FACE_STATISTICS},
            {frame->AboutContainer(), ID_FACE_ABOUT},
        };
        int shown = 0;
        for (const auto& [page, id] : pages) {
            // isVisibleTo asks whether the page would be seen if the window were, so the answer
            // does not depend on the window itself being shown. A second visible page ends the
            // search with 0, which equals no face command, so overlapping pages fail a test just
            // as a missing page does.
            if (page->isVisibleTo(frame.get())) {
                if (shown)
                    return 0;
                shown = id;
            }
        }
        return shown;
    }

    // Keeps the order of the skin's own list, in which the close mark and the minimize mark come
    // before the page buttons. Indexes into Skin().Buttons() follow this order and not that of the
    // keyboard buttons.
    std::vector<int> buttonIds() const {
        std::vector<int> ids;
        for (const auto& button : frame->Skin().Buttons())
            ids.push_back(button->CommandId());
        return ids;
    }

    // grab paints the window into a picture at the moment of the call, so a changed button image
    // is seen without waiting for a repaint. The point is in window coordinates, the same ones
    // facePixel uses for the full face images, so the two results can be compared directly.
    QRgb shownPixel(QPoint point) const { return frame->grab().toImage().pixel(point); }
    QRgb facePixel(CSkin::Face face, QPoint point) const {
        return frame->Skin().FaceImage(face).toImage().pixel(point);
    }
};

TEST_F(UtilityWindow, BuildsEveryPartInOrderWithTheConfigPageFirst) {
    open();
    EXPECT_EQ(frame->windowTitle(), "OrwAdvCfg");
    EXPECT_EQ(frame->size(), QSize(346, 440));
    // 101 stands at both ends because the close mark and Exit share one command. In Windows config
    // mode the same list lacks 103 and 107, the buttons of the two config pages.
    EXPECT_EQ(buttonIds(), (std::vector<int>{101, 102, 103, 107, 104, 105, 106, 101}));
    EXPECT_EQ(pageOnView(), ID_FACE_CONFIG);
    EXPECT_FALSE(frame->ResetButton()->isVisibleTo(frame.get()));
    EXPECT_TRUE(frame->ProfileBox()->isEnabled());
    EXPECT_TRUE(frame->TimerActive());

    EXPECT_EQ(orv::dialogItemWidget(frame.get(), IDC_SIGNAL_GRAPH), frame->SignalGraph());
    EXPECT_EQ(orv::dialogItemWidget(frame.get(), IDC_QUALITY_GRAPH), frame->QualityGraph());
    EXPECT_EQ(frame->SignalGraph()->geometry(), QRect(135, 349, 188, 22));
    EXPECT_EQ(frame->QualityGraph()->geometry(), QRect(135, 379, 188, 22));
    EXPECT_EQ(orv::dialogItemWidget(frame.get(), IDC_PROFILE_BOX), frame->ProfileBox());
    EXPECT_EQ(frame->ConfigContainer()->geometry(), QRect(71, 37, 266, 298));
    EXPECT_EQ(orv::dialogItemId(frame->ConfigContainer()), IDC_PAGE_CONTAINER);
    // The list ends at 37 + 265 = 302, exactly where the Reset button begins, and both end at the
    // same right edge: 71 + 266 = 337 and 280 + 57 = 337. Changing one rectangle without the other
    // opens a gap or an overlap.
    EXPECT_EQ(frame->StatisticsList()->geometry(), QRect(71, 37, 266, 265));
    EXPECT_EQ(frame->ResetButton()->geometry(), QRect(280, 302, 57, 26));
    EXPECT_EQ(frame->ResetButton()->text(), "Reset");
    EXPECT_EQ(frame->StatusList()->topLevelItemCount(), 20);
    EXPECT_EQ(frame->StatisticsList()->topLevelItemCount(), 12);
    // With a baseline of zeros the statistics rows show the adapter's own totals until the user
    // presses Reset.
    EXPECT_EQ(frame->StatisticsBaseline(), (std::array<std::uint32_t, 12>{}));

    // The About page carries the program's title and version.
    const auto labels = frame->AboutContainer()->findChildren<QLabel*>();
    // The texts are collected first and joined in the failure message, so a wrong title shows what
    // the page says instead.
    QStringList texts;
    for (const QLabel* label : labels)
        texts << label->text();
    EXPECT_TRUE(texts.contains("Orventa Wireless Lan Config Utility")) << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains("Version 2.1"));
}

// A mouse user's focus in a page (a check box clicked, a list) does not pass
// to a face button when the page goes: that would light a second face
// button, as if the user had chosen two pages. It goes into the shown page,
// or, on a page with nothing to focus, to that page's own face button, unlit;
// wherever it is, it stays on something the user sees.
TEST_F(UtilityWindow, SwitchingPagesWithTheFocusInOneLightsNoFaceButton) {
    open();
    // Qt reports a focus widget only while one of the program's windows is active, so the window
    // is activated and waited for before the focus is moved or read.
    QApplication::setActiveWindow(frame.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    frame->ShowPage(ID_FACE_ADVANCED);
    auto* box = frame->AdvancedContainer()->findChild<QCheckBox*>();
    ASSERT_TRUE(box);
    // The mouse reason matters: a keyboard focus on a face button lights it, and this test wants
    // the case where nothing on the face may light.
    box->setFocus(Qt::MouseFocusReason);
    // The order goes from one page to another through all five and comes to About twice, so the
    // focus is handed over both into and out of the page that has nothing to take it.
    for (const int page : {ID_FACE_STATUS, ID_FACE_STATISTICS, ID_FACE_ABOUT, ID_FACE_CONFIG,
                           ID_FACE_ADVANCED, ID_FACE_ABOUT, ID_FACE_STATUS}) {
        SCOPED_TRACE(page);
        frame->ShowPage(page);
        QCoreApplication::processEvents();
        EXPECT_EQ(pageOnView(), page);
        for (const auto& button : frame->Skin().Buttons())
            EXPECT_FALSE(button->Hover()) << button->CommandId();
        QWidget* focus = QApplication::focusWidget();
        // Fatal because the next line uses the pointer. A null here means the focus was lost
        // together with the hidden page.
        ASSERT_TRUE(focus);
        EXPECT_TRUE(focus->isVisible()) << focus->metaObject()->className();
    }
}

TEST_F(UtilityWindow, TheFaceButtonsAreNamedButtonsThatTheKeyboardReachesAndPresses) {
    open();
    QApplication::setActiveWindow(frame.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    // In the face's order, each a push button with its label and a mnemonic.
    QStringList names;
    std::vector<CFaceAccessButton*> buttons;
    // Only direct children of the window are taken. findChildren lists siblings in child order, so
    // the names also check the order in which the buttons are made.
    for (CFaceAccessButton* button :
         frame->findChildren<CFaceAccessButton*>(Qt::FindDirectChildrenOnly)) {
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(button);
        ASSERT_TRUE(access);
        EXPECT_EQ(access->role(), QAccessible::Button);
        names << access->text(QAccessible::Name);
        // Without Tab in its focus policy a button could still be clicked, but the keyboard would
        // not get to it.
        EXPECT_NE(button->focusPolicy() & Qt::TabFocus, 0);
        buttons.push_back(button);
    }
    EXPECT_EQ(names, (QStringList{"Config", "Advanced Config", "Status", "Statistics", "About",
                                  "Exit", "Minimize", "Close"}));
    // Fatal because the steps below index into the vector.
    ASSERT_EQ(buttons.size(), 8u);

    // Tab reaches the first, the arrow keys the others, Return and Space press them.
    buttons[0]->setFocus(Qt::TabFocusReason);
    // The key goes to whatever has the focus at that moment, because each arrow key moves it. From
    // Config two steps down pass Advanced Config and end on Status, index 2.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), buttons[2]);
    // Index 4 here and index 2 above are the same Status button: the skin's list starts with the
    // close and minimize marks, the keyboard's list ends with them.
    EXPECT_TRUE(frame->Skin().Buttons()[4]->Hover()) << "the focused button shows its hover image";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(pageOnView(), ID_FACE_STATUS);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(pageOnView(), ID_FACE_STATISTICS);
    EXPECT_TRUE(frame->ResetButton()->isVisibleTo(frame.get()));

    // Ctrl+Tab and Ctrl+PgDn step forward through the pages, wrapping; Ctrl+PgUp back.
    QTest::keyClick(frame.get(), Qt::Key_Tab, Qt::ControlModifier);
    // The cycle is Config, Advanced, Status, Statistics, About. From Statistics the first step
    // gives About, the next wraps round to Config, and one step back wraps to About again.
    EXPECT_EQ(pageOnView(), ID_FACE_ABOUT);
    QTest::keyClick(frame.get(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(pageOnView(), ID_FACE_CONFIG);
    QTest::keyClick(frame.get(), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(pageOnView(), ID_FACE_ABOUT);
    // Alt with a mnemonic presses its button.
    QTest::keyClick(frame.get(), Qt::Key_A, Qt::AltModifier);
    // The wait runs events for at most 2000 ms, so a press that takes effect through the event
    // loop also counts. The page before is About, so this also shows that Alt+A belongs to
    // Advanced Config, and the next key that Alt+S belongs to Status and not to Statistics.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pageOnView() == ID_FACE_ADVANCED; }, 2000));
    QTest::keyClick(frame.get(), Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pageOnView() == ID_FACE_STATUS; }, 2000));
}

TEST_F(UtilityWindow, EveryControlOfTheWindowAndItsPagesHasAName) {
    open();
    for (QWidget* widget : frame->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QComboBox*>(widget) ||
                             qobject_cast<QTreeWidget*>(widget) ||
                             dynamic_cast<CLevelGraph*>(widget) ||
                             qobject_cast<QLineEdit*>(widget);
        // A widget directly inside a combo box, such as its line edit, is left out, because the
        // box around it is what carries the name.
        if (!control || qobject_cast<QComboBox*>(widget->parentWidget()))
            continue;
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(widget);
        ASSERT_TRUE(access);
        EXPECT_FALSE(access->text(QAccessible::Name).isEmpty())
            << widget->metaObject()->className() << " " << orv::dialogItemId(widget);
    }
}

TEST_F(UtilityWindow, InADarkPaletteEveryPageKeepsTheSkinsColoursAndItsTextsReadable) {
    // A dark scheme as Breeze Dark or qt6ct give it: light texts on dark.
    const QPalette desktop = QApplication::palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2A, 0x2E, 0x32));
    dark.setColor(QPalette::WindowText, QColor(0xFC, 0xFC, 0xFC));
    dark.setColor(QPalette::Base, QColor(0x1B, 0x1E, 0x20));
    dark.setColor(QPalette::Text, QColor(0xFC, 0xFC, 0xFC));
    dark.setColor(QPalette::Button, QColor(0x31, 0x36, 0x3B));
    dark.setColor(QPalette::ButtonText, QColor(0xFC, 0xFC, 0xFC));
    // Set before the window is built, so the widgets meet the dark colours from their construction
    // on, as on a desktop that is dark from the start.
    QApplication::setPalette(dark);
    open();
    const std::pair<int, const char*> pages[] = {{ID_FACE_CONFIG, "config"},
                                                 {ID_FACE_ADVANCED, "advanced"},
                                                 {ID_FACE_STATUS, "status"},
                                                 {ID_FACE_STATISTICS, "statistics"},
                                                 {ID_FACE_ABOUT, "about"}};
    for (const auto& [id, name] : pages) {
        frame->ShowPage(id);
        QCoreApplication::processEvents();
        const QImage shot = frame->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const std::filesystem::path picture =
            orv::test::artefactPath(std::string("utility-dark-") + name + ".png");
        // QImage::save does not make missing directories, so they are made first. The picture is
        // for a person to look at; the checks below use the image in memory.
        std::filesystem::create_directories(picture.parent_path());
        EXPECT_TRUE(shot.save(QString::fromStdString(picture.string())));
        // Each text on the page stands out from what lies behind it.
        int texts = 0;
        for (QWidget* widget : frame->findChildren<QWidget*>()) {
            const bool text = qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget) ||
                              qobject_cast<QTreeWidget*>(widget) || qobject_cast<QComboBox*>(widget);
            // Hidden widgets belong to the other pages. The keyboard buttons of the face are left
            // out, and so are widgets under 4 pixels in either direction, which have no room for a
            // text.
            if (!text || !widget->isVisible() || dynamic_cast<CFaceAccessButton*>(widget) ||
                widget->width() < 4 || widget->height() < 4)
                continue;
            // An empty list or box shows no text to read.
            if (const auto* list = qobject_cast<QTreeWidget*>(widget); list && !list->topLevelItemCount())
                continue;
            if (const auto* box = qobject_cast<QComboBox*>(widget); box && box->currentText().isEmpty())
                continue;
            // The picture shows the whole window, so the widget's corner is mapped from its own
            // coordinates to the window's before its rectangle is cut out.
            const QRect place(widget->mapTo(frame.get(), QPoint(0, 0)), widget->size());
            const double ratio = strongestContrast(shot.copy(place));
            // 4.5 to 1 is the lowest ratio WCAG level AA accepts for text of normal size.
            EXPECT_GE(ratio, 4.5) << name << ": " << widget->metaObject()->className() << " at "
                                  << place.x() << "," << place.y();
            ++texts;
        }
        // Guards against a page on which every widget was skipped, since the loop above would then
        // pass without checking anything.
        EXPECT_GT(texts, 0) << name;
    }
    // The window goes before the palette is restored, so it is not recoloured on its way out.
    frame.reset();
    QApplication::setPalette(desktop);
}

TEST_F(UtilityWindow, TheShapeLeavesOutTheTransparentColourAndTheDragAreaIsTheRest) {
    open();
    const CSkin& skin = frame->Skin();
    EXPECT_FALSE(frame->mask().isEmpty());
    // The mask given to the window system and the skin's own region must be the same, or clicks
    // would land on parts that are not drawn.
    EXPECT_EQ(frame->mask(), skin.WindowRegion());
    EXPECT_FALSE(skin.WindowRegion().contains(QPoint(0, 0))); // a rounded corner
    EXPECT_TRUE(skin.WindowRegion().contains(kDragPoint));
    EXPECT_TRUE(skin.DragRegion().contains(kDragPoint));
    for (const FacePoint& face : kFacePoints) {
        SCOPED_TRACE(face.name);
        // The drag area and the buttons exclude each other: a button point inside the drag area
        // could move the window instead of pressing the button. ButtonAt answers with the command
        // id, or -1 where there is no button.
        EXPECT_FALSE(skin.DragRegion().contains(face.point));
        EXPECT_EQ(skin.ButtonAt(face.point.x(), face.point.y()), face.id);
    }
    // The seventh area and the grip carry no button.
    EXPECT_EQ(skin.ButtonAt(kSeventhArea.x(), kSeventhArea.y()), -1);
    EXPECT_EQ(skin.ButtonAt(kDragPoint.x(), kDragPoint.y()), -1);
}

TEST_F(UtilityWindow, APressOnAFaceButtonShowsItsPageAtOnce) {
    open();
    // The window opens on Config, so the first entry already changes the page, and no entry
    // repeats the one before it. Every step therefore has something to show.
    const int sequence[] = {ID_FACE_STATUS, ID_FACE_STATISTICS, ID_FACE_ABOUT, ID_FACE_ADVANCED,
                            ID_FACE_CONFIG, ID_FACE_STATISTICS};
    for (const int id : sequence) {
        SCOPED_TRACE(id);
        press(frame.get(), facePoint(id));
        // No events are run between the press and this check, so the page has to change inside the
        // press handler. A change made through a posted command would come too late here.
        EXPECT_EQ(pageOnView(), id); // before the release
        EXPECT_EQ(frame->ResetButton()->isVisibleTo(frame.get()), id == ID_FACE_STATISTICS);
        // Released elsewhere: the page stays, nothing closes.
        release(frame.get(), kDragPoint);
        QCoreApplication::processEvents();
        EXPECT_EQ(pageOnView(), id);
        EXPECT_TRUE(frame->isVisible());
    }
    // A press on the marks or outside the buttons changes no page.
    press(frame.get(), kSeventhArea);
    release(frame.get(), kSeventhArea);
    EXPECT_EQ(pageOnView(), ID_FACE_STATISTICS);
}

TEST_F(UtilityWindow, TheReleasePointDecidesWhetherTheWindowCloses) {
    struct Case {
        const char* name;
        QPoint pressAt;
        QPoint releaseAt;
        bool closes;
    };
    // The literal points {34, 276} and {335, 12} are Exit and the close mark, which carry the same
    // command. A press on Status closes the window if the release falls on either of them, while a
    // press on Exit released on the face or on Status leaves it open.
    const Case cases[] = {
        {"Exit on Exit", facePoint(ID_FACE_CLOSE), {34, 276}, true},
        {"close mark", {335, 12}, {335, 12}, true},
        {"Status, released on Exit", facePoint(ID_FACE_STATUS), {34, 276}, true},
        {"Status, released on the close mark", facePoint(ID_FACE_STATUS), {335, 12}, true},
        {"Exit, released on the face", {34, 276}, kDragPoint, false},
        {"Exit, released on Status", {34, 276}, facePoint(ID_FACE_STATUS), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new window, because the one before may have been closed.
        open();
        press(frame.get(), c.pressAt);
        release(frame.get(), c.releaseAt);
        // The result is read after the pending events have run, so that a close the release has
        // only posted is carried out first.
        QCoreApplication::processEvents();
        EXPECT_EQ(!frame->isVisible(), c.closes);
        frame.reset();
    }
}

TEST_F(UtilityWindow, HoverAndPressedImagesFollowTheMouse) {
    open();
    CommandCounter commands;
    // The filter sits on the window because the skin posts its commands there. The counter is a
    // local object made after the window, so it goes first, and Qt drops the filter together with
    // it.
    frame->installEventFilter(&commands);
    const QPoint status = facePoint(ID_FACE_STATUS);
    const QPoint about = facePoint(ID_FACE_ABOUT);
    // These two are preconditions. If the images had the same colour at the chosen point, the
    // comparisons below would hold whichever image was shown.
    ASSERT_NE(facePixel(CSkin::Face::Normal, status), facePixel(CSkin::Face::Focus, status));
    ASSERT_NE(facePixel(CSkin::Face::Normal, status), facePixel(CSkin::Face::Down, status));
    EXPECT_EQ(shownPixel(status), facePixel(CSkin::Face::Normal, status));

    move(frame.get(), status);
    EXPECT_EQ(shownPixel(status), facePixel(CSkin::Face::Focus, status));
    EXPECT_EQ(shownPixel(about), facePixel(CSkin::Face::Normal, about));
    move(frame.get(), kDragPoint);
    EXPECT_EQ(shownPixel(status), facePixel(CSkin::Face::Normal, status));

    // Pressed, dragged off with the button held and released outside: the
    // normal image comes back and no command is posted.
    move(frame.get(), status);
    press(frame.get(), status);
    EXPECT_EQ(shownPixel(status), facePixel(CSkin::Face::Down, status));
    // The pressed button gives up its image while the mouse is elsewhere but stays the pressed
    // one: moving back with the button still held shows the pressed image again.
    move(frame.get(), about, Qt::LeftButton);
    EXPECT_EQ(shownPixel(status), facePixel(CSkin::Face::Normal, status));
    // The left button held: the button under the mouse is not lit.
    EXPECT_EQ(shownPixel(about), facePixel(CSkin::Face::Normal, about));
    move(frame.get(), status, Qt::LeftButton);
    EXPECT_EQ(shownPixel(status), facePixel(CSkin::Face::Down, status));
    move(frame.get(), kDragPoint, Qt::LeftButton);
    release(frame.get(), kDragPoint);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->Skin().PressedButton(), nullptr);
    EXPECT_EQ(shownPixel(status), facePixel(CSkin::Face::Normal, status));
    // Checked after the events have run, so a command still in the queue would have been counted.
    // The list covers everything since the filter was installed, the plain hovering included.
    EXPECT_TRUE(commands.ids.empty());

    // Released on the button it was pressed on: its command is posted.
    press(frame.get(), status);
    release(frame.get(), status);
    QCoreApplication::processEvents();
    // Exactly one entry: a command posted for the press and again for the release would show as
    // two.
    EXPECT_EQ(commands.ids, std::vector<int>{ID_FACE_STATUS});
}

TEST_F(UtilityWindow, MinimisingClearsEveryHoverImage) {
    open();
    const QPoint minimize = facePoint(ID_FACE_MINIMIZE);
    move(frame.get(), minimize);
    press(frame.get(), minimize);
    release(frame.get(), minimize);
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->isMinimized());
    // No move away from the mark is sent, so the hover image has to be cleared by the minimising
    // itself. Otherwise the button would still be lit when the window comes back.
    for (const auto& button : frame->Skin().Buttons())
        EXPECT_FALSE(button->Hover()) << button->CommandId();
}

TEST_F(UtilityWindow, WindowsConfigModeLeavesOutTheConfigPages) {
    // Before open(), because the set of buttons is expected to be settled while the window is
    // built.
    setWindowsConfig(true);
    open();
    EXPECT_TRUE(frame->WindowsConfigMode());
    EXPECT_EQ(buttonIds(), (std::vector<int>{101, 102, 104, 105, 106, 101}));
    EXPECT_EQ(pageOnView(), ID_FACE_STATUS);
    EXPECT_FALSE(frame->ProfileBox()->isEnabled());
    for (const int id : {ID_FACE_CONFIG, ID_FACE_ADVANCED}) {
        // The two places still exist on the face picture but have no button behind them, so a
        // press and release there must leave the Status page alone.
        press(frame.get(), facePoint(id));
        release(frame.get(), facePoint(id));
        EXPECT_EQ(pageOnView(), ID_FACE_STATUS) << id;
    }
}

TEST_F(UtilityWindow, WithoutAnAdapterNothingIsMade) {
    ASSERT_TRUE(orv::devinstall::remove("wlan0"));
    // A local window is used instead of open(), because open() asserts that Create succeeds and
    // here it must fail. The timer check shows that a failed Create leaves nothing ticking.
    CMainFrame lonely(ScreenScale{});
    EXPECT_FALSE(lonely.Create());
    EXPECT_FALSE(lonely.TimerActive());
}

TEST_F(UtilityWindow, RemovingTheAdapterClosesTheWindowAtTheNextTick) {
    open();
    // A tick with the adapter in place comes first, to show that a tick alone does not count as a
    // removal.
    frame->OnTimer();
    EXPECT_FALSE(frame->Removed());
    ASSERT_TRUE(orv::devinstall::setPlugged("wlan0", false));
    // The tick is called directly, so the test does not wait for the timer. Removed() is set and
    // the timer stopped inside this call, while the window is checked for being gone after the
    // pending events have run.
    frame->OnTimer();
    EXPECT_TRUE(frame->Removed());
    EXPECT_FALSE(frame->TimerActive());
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame->isVisible());
}

TEST_F(UtilityWindow, TheTimerClosesTheWindowWithinOnePeriodOfTheRemoval) {
    open();
    ASSERT_TRUE(orv::devinstall::setPlugged("wlan0", false));
    // Here the real timer has to notice the removal, with no direct call to OnTimer. The 5000 ms
    // are a limit for the wait, which ends as soon as the window is hidden.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->isVisible(); }, 5000));
    EXPECT_TRUE(frame->Removed());
}

TEST_F(UtilityWindow, ResetRestartsTheCountersFromZero) {
    open();
    frame->OnTimer();
    std::array<std::uint32_t, 12> adapter{};
    OV_GetStatistics(adapter.data());
    // The Reset button is hidden on the Config page the window opens with, so it is shown directly
    // to be clicked without changing the page.
    frame->ResetButton()->show();
    QTest::mouseClick(frame->ResetButton(), Qt::LeftButton);
    // At least, and not equal: the adapter may count on between the reading above and the one
    // Reset makes.
    for (std::size_t i = 0; i < adapter.size(); ++i)
        EXPECT_GE(frame->StatisticsBaseline()[i], adapter[i]) << i;
    for (int row = 0; row < 12; ++row)
        EXPECT_EQ(frame->StatisticsList()->topLevelItem(row)->text(1), "0") << row;
}

TEST(ScreenScaleRules, EdgesAreDividedByTheFactorAndWidened) {
    struct Case {
        const char* name;
        ScreenScale scale;
        QRect before;
        QRect after;
    };
    // 120 dpi: factor 1.25. Left 10 -> 10 / 1.25 * 1.08 = 8.64 -> 8; right
    // 110 -> 95.04 -> 95; top 20 -> 16.32 -> 16; bottom 40 -> 32.64 -> 32.
    const Case cases[] = {
        {"120 dpi", {1.25, 1.25}, QRect(10, 20, 100, 20), QRect(8, 16, 87, 16)},
        {"144 dpi", {1.5, 1.5}, QRect(0, 0, 150, 30), QRect(0, 0, 108, 20)},
        {"only wider", {1.25, 1.0}, QRect(100, 100, 25, 50), QRect(86, 102, 22, 51)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RescaledRect(c.before, c.scale), c.after);
    }
    // One direction away from factor 1 is enough for a rescale; only 1.0 in both leaves the
    // controls alone.
    EXPECT_FALSE((ScreenScale{1.0, 1.0}).Rescales());
    EXPECT_TRUE((ScreenScale{1.0, 1.25}).Rescales());
}

TEST(ScreenScaleRules, ControlsMoveAndTakeTheSharedFontOnlyWhenTheScreenIsNotAt96Dpi) {
    QWidget page;
    auto* control = new QPushButton("OK", &page);
    control->setGeometry(10, 20, 100, 20);
    const QFont before = control->font();
    // At 96 dpi neither the place nor the font may change. The widening by 1.08 and 1.02 would
    // move the control even at factor 1, so the whole step has to be skipped.
    RescaleControl(control, ScreenScale{1.0, 1.0});
    EXPECT_EQ(control->geometry(), QRect(10, 20, 100, 20));
    EXPECT_EQ(control->font(), before);

    RescaleControl(control, ScreenScale{1.25, 1.25});
    EXPECT_EQ(control->geometry(), QRect(8, 16, 87, 16));
    EXPECT_EQ(control->font(), SharedControlFont());
    EXPECT_EQ(SharedControlFont().family(), "Tohoma");
    EXPECT_EQ(SharedControlFont().pixelSize(), 14);
    EXPECT_EQ(SharedControlFont().weight(), QFont::Normal);
}

TEST_F(UtilityWindow, At120DpiTheListsTakeTheSharedFont) {
    open(ScreenScale{1.25, 1.25});
    EXPECT_EQ(frame->StatusList()->font(), SharedControlFont());
    EXPECT_EQ(frame->StatisticsList()->font(), SharedControlFont());
    // The first window is destroyed before the second is built, so the second check sees a fresh
    // list that has not been given the shared font.
    frame.reset();
    open(ScreenScale{});
    EXPECT_NE(frame->StatusList()->font(), SharedControlFont());
}

TEST(LevelGraphColours, ByLevel) {
    // Both ends of each colour band are listed: 0 to 39, 40 to 54, 55 to 69, 70 to 84 and 85 to
    // 100. A limit moved by one fails here.
    const std::pair<int, unsigned> cases[] = {{0, 0xEE0000},  {39, 0xEE0000}, {40, 0xEEBB00},
                                              {54, 0xEEBB00}, {55, 0xFFFF00}, {69, 0xFFFF00},
                                              {70, 0xBBEE00}, {84, 0xBBEE00}, {85, 0x00EE00},
                                              {100, 0x00EE00}};
    for (const auto& [value, colour] : cases)
        EXPECT_EQ(CLevelGraph::BarColour(value), colour) << value;
}

} // namespace
