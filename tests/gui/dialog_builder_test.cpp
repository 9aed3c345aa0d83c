#include "platform/gui/dialog_builder.h"
#include "platform/win32/win_ui.h"

#include "tests/support/resource_tables/test_resources.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string_view>

namespace {

using namespace orv::res;

// The styles shared by ordinary controls. An item meant to start hidden uses WS_CHILD alone.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// ---- Layout in pixels from dialog units ------------------------------------

constexpr DialogItem kLayoutItems[] = {
    {"User Name :", 1000, "STATIC", SS_LEFT | kChild, 7, 9, 41, 8},
    {"", 1001, "EDIT", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | kChild, 53, 7, 127, 13},
    {"Details", 1002, "BUTTON", BS_GROUPBOX | kChild, 3, 30, 181, 41},
    {"OK", IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP | kChild, 75, 77, 50, 14},
    {"Cancel", IDCANCEL, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP | kChild, 130, 77, 50, 14},
};

// One row of the layout test: the font a template asks for, and whether the test machine has it.
// For a missing font, the layout must follow the face used in its place.
struct FontCase {
    const char* name;
    const char* family;
    WORD points;
    bool installed; // on the offscreen test machine
};

// Sizes unlike the application font's, so that a layout from the wrong font shows.
const FontCase kFonts[] = {
    {"DejaVuSans14", "DejaVu Sans", 14, true},
    {"DejaVuSerif7", "DejaVu Serif", 7, true},
    {"MissingChineseFont", "新細明體", 11, false},
    {"MissingLatinFont", "Orv Nonexistent Sans", 12, false},
};

// The base units Windows would take from a font, worked out here on their own.
orv::DialogBaseUnits expectedUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The horizontal unit is the mean width of the 52 letters, rounded: a total of 312 pixels
    // gives 6. The vertical unit is the full height of the font.
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {static_cast<int>(std::lround(width / 52.0)), metrics.height()};
}

// The divisor is 4 across and 8 down, the dialog units in one base unit. With a base of 6, a width
// of 187 gives 187 * 6 / 4 = 280.5, which rounds to 281. The product is formed before the
// division, so rounding happens just once.
int pixels(int dialogUnits, int base, int divisor) {
    return static_cast<int>(std::lround(dialogUnits * base / double(divisor)));
}

// Position and size are each rounded by themselves. The right edge is thus the rounded x plus the
// rounded width, not the rounded sum.
QRect pixelRect(const DialogItem& item, orv::DialogBaseUnits units) {
    return {pixels(item.x, units.x, 4), pixels(item.y, units.y, 8), pixels(item.cx, units.x, 4),
            pixels(item.cy, units.y, 8)};
}

class DialogLayoutTest : public testing::TestWithParam<FontCase> {};

TEST_P(DialogLayoutTest, GeometryFollowsTheFontActuallyUsed) {
    const FontCase& c = GetParam();
    const DialogTemplate dialog{700,      0,
                                0,        187,
                                98,       DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION,
                                "Layout", c.points,
                                c.family, kLayoutItems};
    // Starts from the application's font and changes family and size. If the family is missing,
    // Qt's metrics describe the substitute, so the expected units follow the face really used.
    QFont asked = QApplication::font();
    asked.setFamilies({QString::fromUtf8(c.family)});
    asked.setPointSize(c.points);
    const orv::DialogBaseUnits units = expectedUnits(asked);
    const orv::DialogBaseUnits appUnits = expectedUnits(QApplication::font());
    // If both fonts had the same units, a dialog laid out with the wrong one would still pass, so
    // such a case is stopped here.
    ASSERT_FALSE(units.x == appUnits.x && units.y == appUnits.y)
        << "the case cannot tell the dialog's font from the application's";

    const auto built = orv::buildDialog(dialog);
    // QFontInfo reports the font found for the request, while QFont would only repeat the family
    // asked for.
    const QFontInfo used(built->font());
    // Compares two truths: an installed family must be the one used, and a missing one must have
    // been replaced.
    EXPECT_EQ(used.family() == QString::fromUtf8(c.family), c.installed)
        << used.family().toStdString();
    EXPECT_EQ(used.pointSize(), c.points);
    EXPECT_EQ(built->baseUnits().x, units.x);
    EXPECT_EQ(built->baseUnits().y, units.y);

    EXPECT_EQ(built->size(), QSize(pixels(187, units.x, 4), pixels(98, units.y, 8)));
    EXPECT_EQ(built->minimumSize(), built->maximumSize()) << "a modal frame does not resize";
    for (const DialogItem& item : kLayoutItems) {
        SCOPED_TRACE(item.text);
        const QWidget* control = orv::dialogItemWidget(built.get(), item.id);
        ASSERT_NE(control, nullptr);
        const QRect place = pixelRect(item, units);
        // Labels are checked apart because only their width may grow; the corner and the height
        // remain exact.
        if (std::string_view(item.windowClass) == "STATIC") {
            // A one-line label may widen to its text; it starts where it was put.
            EXPECT_EQ(control->geometry().topLeft(), place.topLeft());
            EXPECT_EQ(control->height(), place.height());
            EXPECT_GE(control->width(), place.width());
        } else {
            EXPECT_EQ(control->geometry(), place);
        }
        // Each control must use the dialog's face too, or its text would not fit a layout measured
        // with that face.
        EXPECT_EQ(QFontInfo(control->font()).family(), used.family());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DialogLayoutTest, testing::ValuesIn(kFonts),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Control classes and styles ---------------------------------------------

enum Id : int {
    // Ids without a value count up from the one before: kPassword is 1002, and kRadioA, after
    // kCheck at 1010, is 1011. A new name put in the middle of a run shifts those after it.
    kEdit = 1001,
    kPassword,
    kReadOnly,
    kNumber,
    kMultiLine,
    kNoTabStop,
    kCheck = 1010,
    kRadioA,
    kRadioB,
    kRadioC,
    kRadioD,
    kApply,
    kCentred = 1020,
    kRight,
    kNoPrefix,
    kIcon,
    kDropList = 1030,
    kSortedDropDown,
    kListBox = 1040,
    kReport = 1050,
    kProgress = 1060,
    kTrack,
    kGroup = 1070,
    kDisabled = 1080,
    kHidden,
    kUnknown = 1090,
};

// The order of the rows is part of the data, since WS_GROUP opens a group that runs to the next
// WS_GROUP. Radio buttons A and B form one group, C and D the next, and Apply closes it. One class
// name is in lower case on purpose, to show that case does not matter.
constexpr DialogItem kControls[] = {
    {"", kEdit, "EDIT", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | kChild, 5, 5, 80, 12},
    {"", kPassword, "edit", ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | kChild, 5, 20,
     80, 12},
    {"fixed", kReadOnly, "EDIT", ES_READONLY | ES_RIGHT | kChild | WS_TABSTOP, 5, 35, 80, 12},
    {"", kNumber, "EDIT", ES_NUMBER | WS_BORDER | WS_TABSTOP | kChild, 5, 50, 80, 12},
    {"", kMultiLine, "EDIT", ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL | WS_BORDER | kChild, 5, 65,
     80, 30},
    {"", kNoTabStop, "EDIT", WS_BORDER | kChild, 5, 100, 80, 12},
    {"&Remember", kCheck, "BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP | kChild, 100, 5, 60, 10},
    {"A", kRadioA, "BUTTON", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | kChild, 100, 20, 30, 10},
    {"B", kRadioB, "BUTTON", BS_AUTORADIOBUTTON | kChild, 100, 32, 30, 10},
    {"C", kRadioC, "BUTTON", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | kChild, 140, 20, 30, 10},
    {"D", kRadioD, "BUTTON", BS_AUTORADIOBUTTON | kChild, 140, 32, 30, 10},
    {"&Apply", kApply, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP | kChild, 100, 45, 50, 14},
    {"&Centred", kCentred, "STATIC", SS_CENTER | kChild, 100, 65, 60, 8},
    {"Right", kRight, "STATIC", SS_RIGHT | kChild, 100, 75, 60, 8},
    {"R&&D & more", kNoPrefix, "STATIC", SS_LEFT | SS_NOPREFIX | kChild, 100, 85, 60, 8},
    {"#128", kIcon, "STATIC", SS_ICON | kChild, 170, 65, 20, 20},
    {"", kDropList, "COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | kChild, 200, 5, 80,
     80},
    {"", kSortedDropDown, "COMBOBOX", CBS_DROPDOWN | CBS_SORT | WS_TABSTOP | kChild, 200, 20, 80,
     80},
    {"", kListBox, "LISTBOX", LBS_STANDARD | WS_TABSTOP | kChild, 200, 35, 80, 40},
    {"", kReport, "SysListView32",
     LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP | kChild, 200, 80, 120,
     60},
    {"", kProgress, "msctls_progress32", WS_BORDER | kChild, 5, 120, 80, 8},
    {"", kTrack, "msctls_trackbar32", TBS_VERT | TBS_AUTOTICKS | WS_TABSTOP | kChild, 90, 100, 15,
     40},
    {"Options", kGroup, "BUTTON", BS_GROUPBOX | kChild, 95, 0, 100, 60},
    {"Off", kDisabled, "BUTTON", BS_PUSHBUTTON | WS_DISABLED | kChild, 5, 135, 40, 14},
    {"Later", kHidden, "BUTTON", BS_PUSHBUTTON | WS_CHILD, 50, 135, 40, 14},
    {"", kUnknown, "msctls_updown32", kChild, 5, 150, 10, 14},
    {"OK", IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP | kChild, 220, 150, 50, 14},
    {"Cancel", IDCANCEL, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP | kChild, 275, 150, 50, 14},
};

constexpr DialogTemplate kControlsDialog{
    701,        0,   0,
    330,        170, DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    "Controls", 8,   "DejaVu Sans",
    kControls};

class DialogControlsTest : public testing::Test {
protected:
    // The resource table is set before the build because the icon item refers to a program
    // resource.
    void SetUp() override {
        orv::res::setProgramTable(&orv::test::programResources());
        m_dialog = orv::buildDialog(kControlsDialog);
    }

    // Finds an item by id and type, and records a failure if there is none. It uses EXPECT_NE
    // because ASSERT_NE cannot be used in a function that returns a value.
    template <class Widget> Widget* item(int id) {
        Widget* widget = orv::dialogItem<Widget>(m_dialog.get(), id);
        EXPECT_NE(widget, nullptr) << "item " << id;
        return widget;
    }

    // Vertical dialog units only, taken from the base units of the dialog under test.
    int pixelsY(int dialogUnits) const { return pixels(dialogUnits, m_dialog->baseUnits().y, 8); }

    std::unique_ptr<orv::ResourceDialog> m_dialog;
};

// One row of the control test: the name shown for the case, the item to look up and the check to
// run on it.
struct ControlCase {
    const char* name;
    int id;
    std::function<void(QWidget*)> check;
};

// Turns a check on a given widget class into one on any QWidget, so that rows for different
// classes fit one table. qobject_cast gives null for another class; the assertion then names the
// class found and leaves the lambda before the check runs. Callers must name the class, as it
// cannot be deduced from a lambda.
template <class Widget> std::function<void(QWidget*)> as(std::function<void(Widget&)> check) {
    return [check](QWidget* widget) {
        auto* typed = qobject_cast<Widget*>(widget);
        ASSERT_NE(typed, nullptr) << widget->metaObject()->className();
        check(*typed);
    };
}

const ControlCase kControlCases[] = {
    {"LineEdit", kEdit, as<QLineEdit>([](QLineEdit& e) {
         EXPECT_EQ(e.echoMode(), QLineEdit::Normal);
         EXPECT_TRUE(e.hasFrame());
         EXPECT_FALSE(e.isReadOnly());
     })},
    {"PasswordEditClassNameInOtherCase", kPassword,
     as<QLineEdit>([](QLineEdit& e) { EXPECT_EQ(e.echoMode(), QLineEdit::Password); })},
    {"ReadOnlyRightAlignedWithoutBorder", kReadOnly, as<QLineEdit>([](QLineEdit& e) {
         EXPECT_TRUE(e.isReadOnly());
         EXPECT_EQ(e.text(), "fixed");
         EXPECT_TRUE(e.alignment() & Qt::AlignRight);
         // The template row leaves out WS_BORDER, and that alone takes the frame away.
         EXPECT_FALSE(e.hasFrame());
     })},
    {"NumberEditTakesDigitsOnly", kNumber, as<QLineEdit>([](QLineEdit& e) {
         // Typed key by key, so the filter sees each character: the letter and the minus are
         // refused and 123 is left.
         QTest::keyClicks(&e, "1a2-3");
         EXPECT_EQ(e.text(), "123");
     })},
    {"MultiLineEdit", kMultiLine, as<QPlainTextEdit>([](QPlainTextEdit& e) {
         EXPECT_FALSE(e.isReadOnly());
         // The row has no ES_AUTOHSCROLL, and a multi-line edit without it wraps at its own width.
         EXPECT_EQ(e.lineWrapMode(), QPlainTextEdit::WidgetWidth);
     })},
    {"NoTabStop", kNoTabStop, [](QWidget* w) { EXPECT_EQ(w->focusPolicy(), Qt::ClickFocus); }},
    {"TabStop", kEdit, [](QWidget* w) { EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus); }},
    {"CheckBox", kCheck, as<QCheckBox>([](QCheckBox& b) {
         // The ampersand stays in the text because Qt buttons mark their mnemonic with the same
         // sign.
         EXPECT_EQ(b.text(), "&Remember");
         EXPECT_FALSE(b.isTristate());
     })},
    {"RadioButton", kRadioB, as<QRadioButton>([](QRadioButton& b) { EXPECT_EQ(b.text(), "B"); })},
    {"PushButton", kApply, as<QPushButton>([](QPushButton& b) { EXPECT_FALSE(b.isDefault()); })},
    {"DefaultPushButton", IDOK,
     as<QPushButton>([](QPushButton& b) { EXPECT_TRUE(b.isDefault()); })},
    {"CentredTextLosesMnemonicMark", kCentred, as<QLabel>([](QLabel& l) {
         // A label loses the mark, since plain text in a QLabel would show it. The row with
         // SS_NOPREFIX keeps its ampersands as written.
         EXPECT_EQ(l.text(), "Centred");
         EXPECT_TRUE(l.alignment() & Qt::AlignHCenter);
         EXPECT_EQ(l.textFormat(), Qt::PlainText);
         EXPECT_FALSE(l.wordWrap()) << "one line high: it stays on its line";
     })},
    {"RightText", kRight,
     as<QLabel>([](QLabel& l) { EXPECT_TRUE(l.alignment() & Qt::AlignRight); })},
    {"NoPrefixKeepsAmpersands", kNoPrefix,
     as<QLabel>([](QLabel& l) { EXPECT_EQ(l.text(), "R&&D & more"); })},
    {"IconTakesItsOwnSize", kIcon, as<QLabel>([](QLabel& l) {
         EXPECT_FALSE(l.pixmap().isNull());
         // The template's 20 by 20 units play no part: the label takes the 32 by 32 pixels of its
         // picture.
         EXPECT_EQ(l.size(), QSize(32, 32));
     })},
    {"DropDownList", kDropList, as<QComboBox>([](QComboBox& c) {
         EXPECT_FALSE(c.isEditable());
         // The template's height is the opened list's; the box keeps its own.
         EXPECT_EQ(c.height(), c.sizeHint().height());
     })},
    {"SortedDropDown", kSortedDropDown, as<QComboBox>([](QComboBox& c) {
         EXPECT_TRUE(c.isEditable());
         // Added out of order on purpose. Sorted, the entries are Open, Shared, WEP, so the ends
         // of the list show that the sort took place.
         c.addItem("WEP");
         c.addItem("Open");
         c.addItem("Shared");
         EXPECT_EQ(c.itemText(0), "Open");
         EXPECT_EQ(c.itemText(2), "WEP");
     })},
    {"SortedListBox", kListBox, as<QListWidget>([](QListWidget& l) {
         l.addItem("b");
         l.addItem("a");
         EXPECT_EQ(l.item(0)->text(), "a");
         // LBS_STANDARD includes sorting but no multiple selection, so both are checked on this
         // one list.
         EXPECT_EQ(l.selectionMode(), QAbstractItemView::SingleSelection);
     })},
    {"ReportListView", kReport, as<QTreeWidget>([](QTreeWidget& t) {
         EXPECT_FALSE(t.rootIsDecorated());
         EXPECT_FALSE(t.isHeaderHidden());
         EXPECT_EQ(t.selectionMode(), QAbstractItemView::SingleSelection);
         // A template cannot describe columns, so the list starts with none and the program adds
         // its own.
         EXPECT_EQ(t.columnCount(), 0);
     })},
    {"ProgressBar", kProgress, as<QProgressBar>([](QProgressBar& p) {
         EXPECT_EQ(p.minimum(), 0);
         // 0 to 100 is the range a Windows progress bar has before a program sets another.
         EXPECT_EQ(p.maximum(), 100);
         EXPECT_FALSE(p.isTextVisible());
     })},
    {"VerticalTrackBar", kTrack, as<QSlider>([](QSlider& s) {
         EXPECT_EQ(s.orientation(), Qt::Vertical);
         EXPECT_EQ(s.maximum(), 100);
     })},
    {"GroupBox", kGroup, as<QGroupBox>([](QGroupBox& g) { EXPECT_EQ(g.title(), "Options"); })},
    {"Disabled", kDisabled, [](QWidget* w) { EXPECT_FALSE(w->isEnabled()); }},
    {"UnknownClassIsStillAnItem", kUnknown,
     [](QWidget* w) {
         // A class the builder does not know becomes a plain QWidget that still carries its id, so
         // a lookup finds it and the rest of the dialog is built as usual.
         EXPECT_STREQ(w->metaObject()->className(), "QWidget");
         EXPECT_EQ(orv::dialogItemId(w), kUnknown);
     }},
};

// The fixture already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class DialogControlTest : public DialogControlsTest,
                          public testing::WithParamInterface<ControlCase> {};

TEST_P(DialogControlTest, ClassAndStylesGiveTheWidget) {
    // Looked up without a type, so that a wrong class is reported by the row's own check.
    QWidget* widget = orv::dialogItemWidget(m_dialog.get(), GetParam().id);
    ASSERT_NE(widget, nullptr);
    GetParam().check(widget);
}

INSTANTIATE_TEST_SUITE_P(Table, DialogControlTest, testing::ValuesIn(kControlCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogControlsTest, ItemWithoutVisibleStyleStaysHidden) {
    // isVisible() is true only when the parent is visible too, so the dialog has to be shown
    // before the two buttons can differ.
    m_dialog->show();
    EXPECT_FALSE(item<QPushButton>(kHidden)->isVisible());
    EXPECT_TRUE(item<QPushButton>(kDisabled)->isVisible());
    m_dialog->hide();
}

TEST_F(DialogControlsTest, ComboBoxIgnoresTheListHeightOfItsTemplate) {
    // The template gives the combo box 80 units, which is the height of the opened list. The
    // closed box must come out lower than that.
    EXPECT_LT(item<QComboBox>(kDropList)->height(), pixelsY(80));
}

TEST_F(DialogControlsTest, RadioButtonsExcludeEachOtherWithinTheirGroup) {
    m_dialog->show();
    // Goes through a real mouse click, so the button's own grouping does the work instead of a
    // direct call to setChecked().
    auto click = [this](int id) { QTest::mouseClick(item<QRadioButton>(id), Qt::LeftButton); };
    auto checked = [this](int id) { return item<QRadioButton>(id)->isChecked(); };
    // A is checked, and then B takes over from it. Clicking C and then D moves the mark only
    // within the second group, so B is still checked at the end.
    click(kRadioA);
    click(kRadioB);
    EXPECT_FALSE(checked(kRadioA));
    EXPECT_TRUE(checked(kRadioB));
    click(kRadioC); // another group
    EXPECT_TRUE(checked(kRadioB));
    click(kRadioD);
    EXPECT_FALSE(checked(kRadioC));
    EXPECT_TRUE(checked(kRadioB));
    m_dialog->hide();
}

TEST_F(DialogControlsTest, MissingIdFindsNothing) {
    EXPECT_EQ(orv::dialogItemWidget(m_dialog.get(), 4242), nullptr);
    EXPECT_EQ(orv::dialogItem<QLineEdit>(m_dialog.get(), kCheck), nullptr) << "wrong type";
    // A null dialog is allowed and gives a null result, as an unknown id does.
    EXPECT_EQ(orv::dialogItemWidget(nullptr, kEdit), nullptr);
}

// ---- How the dialog ends -----------------------------------------------------

enum class Act { Click, Escape, EnterInEdit, CloseBox };

// One row of the ending test. Zero can stand for "none" in both expected fields because IDOK is 1
// and IDCANCEL is 2.
struct Ending {
    const char* name;
    Act act;
    int id;              // the button clicked
    int expectedResult;  // 0: still open
    int expectedCommand; // 0: none
};

// OK, Cancel, Escape, Enter and the close box end the dialog with a result and send no command.
// Other buttons send their id as a command and leave it open.
const Ending kEndings[] = {
    {"OkButton", Act::Click, IDOK, IDOK, 0},
    {"CancelButton", Act::Click, IDCANCEL, IDCANCEL, 0},
    {"Escape", Act::Escape, 0, IDCANCEL, 0},
    {"EnterPressesTheDefaultButton", Act::EnterInEdit, 0, IDOK, 0},
    {"CloseBox", Act::CloseBox, 0, IDCANCEL, 0},
    {"OtherButtonSendsItsCommand", Act::Click, kApply, 0, kApply},
    {"CheckBoxSendsItsCommand", Act::Click, kCheck, 0, kCheck},
};

class DialogEndingTest : public DialogControlsTest, public testing::WithParamInterface<Ending> {};

TEST_P(DialogEndingTest, ResultsAreWindowsIds) {
    const Ending& c = GetParam();
    // The spies are attached before the dialog is shown, so no signal can come before they listen.
    QSignalSpy finished(m_dialog.get(), &QDialog::finished);
    QSignalSpy rejected(m_dialog.get(), &QDialog::rejected);
    QSignalSpy commands(m_dialog.get(), &orv::ResourceDialog::command);
    m_dialog->show();
    // Waits until the window is really on screen, so that the input below reaches a live window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));

    switch (c.act) {
    case Act::Click:
        // QAbstractButton is the common base of push buttons and check boxes, so one line serves
        // each Click row.
        QTest::mouseClick(item<QAbstractButton>(c.id), Qt::LeftButton);
        break;
    case Act::Escape:
        QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
        break;
    case Act::EnterInEdit:
        // The key goes to the edit field and not to the dialog, which shows that Enter gets from
        // there to the default button.
        QTest::keyClick(item<QLineEdit>(kEdit), Qt::Key_Return);
        break;
    case Act::CloseBox:
        m_dialog->close();
        break;
    }

    if (c.expectedResult) {
        ASSERT_EQ(finished.count(), 1);
        // The first at() picks the emission and the second its argument, here the result code.
        EXPECT_EQ(finished.at(0).at(0).toInt(), c.expectedResult);
        EXPECT_EQ(m_dialog->result(), c.expectedResult);
        // Qt's own rejected signal must go with IDCANCEL only, even though the result is a Windows
        // id and not QDialog::Rejected, which is 0.
        EXPECT_EQ(rejected.count(), c.expectedResult == IDCANCEL ? 1 : 0);
        EXPECT_FALSE(m_dialog->isVisible());
    } else {
        EXPECT_EQ(finished.count(), 0);
        EXPECT_TRUE(m_dialog->isVisible());
        m_dialog->hide();
    }
    // Checked for each row, so a button that ends the dialog must not send a command as well.
    ASSERT_EQ(commands.count(), c.expectedCommand ? 1 : 0);
    if (c.expectedCommand) {
        EXPECT_EQ(commands.at(0).at(0).toInt(), c.expectedCommand);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DialogEndingTest, testing::ValuesIn(kEndings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogControlsTest, LoadDialogUsesTheCurrentSource) {
    // The dialog comes from the table SetUp() made current. An id that is not in it gives null and
    // no empty dialog.
    const auto about = orv::loadDialog(orv::test::kAboutDialog);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->windowTitle(), orv::test::kProgramAboutCaption);
    EXPECT_EQ(orv::loadDialog(4242), nullptr);
}

} // namespace

// ---- Pages, stand-in faces and texts that run wider ------------------------

namespace {

// The places are far too small for their texts on purpose, so it shows which controls grow, which
// wrap and which keep their size.
constexpr DialogItem kPageItems[] = {
    // One line high, with more text than its place holds in any face.
    {"A label that runs well past the place it was given", 2001, "STATIC", SS_LEFT | kChild, 4, 4,
     30, 8},
    // Three lines high: wraps inside its place.
    {"A label of several words that wraps inside its place", 2002, "STATIC", SS_LEFT | kChild, 4,
     20, 40, 24},
    {"A check box with a long text", 2003, "BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP | kChild, 4, 50,
     20, 10},
    {"Go", 2004, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP | kChild, 4, 64, 10, 14},
};

// WS_CHILD makes this a page inside another window, not a dialog of its own.
constexpr DialogTemplate kPage{7001, 0, 0, 120, 90, DS_CONTROL | DS_SETFONT | WS_CHILD | WS_VISIBLE,
                               "", 8, "Tahoma", kPageItems};

} // namespace

TEST(DialogPages, AChildTemplateIsAWidgetOfItsParentThatEscapeDoesNotEnd) {
    // Declared before the page, so the page is destroyed first. The page belongs to a unique_ptr
    // and also has a Qt parent; if the window went first, it would delete the page and the pointer
    // would delete it again.
    QWidget window;
    auto page = orv::buildDialog(kPage, &window);
    EXPECT_FALSE(page->isWindow());
    EXPECT_EQ(page->parentWidget(), &window);
    // The parent is shown too, since a child of a hidden window never counts as visible.
    window.show();
    page->show();
    QTest::keyClick(page.get(), Qt::Key_Escape);
    // Escape would end an ordinary dialog with IDCANCEL. The page stays visible and its result
    // stays 0.
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->result(), 0);
}

TEST(DialogPages, TahomaFallsBackToAFaceOfItsWidth) {
    const QFont font = orv::dialogFont(kPage);
    const QString used = QFontInfo(font).family();
    // Where Tahoma itself is installed there is no substitute to check, and the test passes
    // without testing more.
    if (used != "Tahoma") {
        EXPECT_EQ(used, "DejaVu Sans Condensed");
        // Tahoma 8 at 96 dpi: six pixels a horizontal base unit.
        EXPECT_EQ(orv::baseUnitsOf(font).x, 6);
    }
}

TEST(DialogPages, OneLineTextsWidenToTheirTextAndTallLabelsWrap) {
    auto page = orv::buildDialog(kPage);
    const orv::DialogBaseUnits units = page->baseUnits();
    auto* oneLine = orv::dialogItem<QLabel>(page.get(), 2001);
    ASSERT_NE(oneLine, nullptr);
    EXPECT_FALSE(oneLine->wordWrap());
    // The template's 30 units are 45 pixels at a base unit of 6. The label must be wider than that
    // and at least as wide as its text needs.
    EXPECT_GT(oneLine->width(), pixels(30, units.x, 4));
    EXPECT_GE(oneLine->width(), oneLine->sizeHint().width());

    auto* tall = orv::dialogItem<QLabel>(page.get(), 2002);
    ASSERT_NE(tall, nullptr);
    EXPECT_TRUE(tall->wordWrap());
    // The tall label has room for several lines, so it wraps and keeps its exact width: 40 units,
    // or 60 pixels at a base unit of 6.
    EXPECT_EQ(tall->width(), pixels(40, units.x, 4));

    auto* check = orv::dialogItem<QCheckBox>(page.get(), 2003);
    ASSERT_NE(check, nullptr);
    // A check box of one line widens like a label, so its text is not cut off.
    EXPECT_GE(check->width(), check->sizeHint().width());

    // A push button keeps its place whatever its text.
    auto* button = orv::dialogItem<QPushButton>(page.get(), 2004);
    ASSERT_NE(button, nullptr);
    // 10 units are 15 pixels at a base unit of 6, and the button must have just that width.
    EXPECT_EQ(button->width(), pixels(10, units.x, 4));
}

namespace {

// A group with a hint above a list and captions beside two edit boxes; an
// edit after the group with its caption before it.
constexpr DialogItem kNamedItems[] = {
    {"&Networks", 10, "BUTTON", BS_GROUPBOX | WS_CHILD | WS_VISIBLE, 3, 3, 150, 90},
    {"Pick one, then click Join.", -1, "STATIC", SS_LEFT | WS_CHILD | WS_VISIBLE, 8, 14, 140, 8},
    {"", 11, "SysListView32", LVS_REPORT | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 8, 24, 140, 30},
    {"Key:", -1, "STATIC", SS_LEFT | WS_CHILD | WS_VISIBLE, 8, 60, 40, 8},
    {"", 12, "EDIT", ES_PASSWORD | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 50, 58, 90, 12},
    {"Confirm key:", -1, "STATIC", SS_LEFT | WS_CHILD | WS_VISIBLE, 8, 76, 40, 8},
    {"", 13, "EDIT", ES_PASSWORD | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 50, 74, 90, 12},
    {"Name:", -1, "STATIC", SS_LEFT | WS_CHILD | WS_VISIBLE, 3, 100, 40, 8},
    {"", 14, "EDIT", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 50, 98, 90, 12},
    {"", 15, "EDIT", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 50, 114, 90, 12},
};
constexpr DialogTemplate kNamedDialog{7002, 0, 0, 160, 130,
                                      DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION,
                                      "Names", 8, "Tahoma", kNamedItems};

} // namespace

TEST(DialogNames, AControlWithoutTextIsNamedByItsCaptionOrItsGroup) {
    auto dialog = orv::buildDialog(kNamedDialog);
    const auto nameOf = [&](int id) {
        return orv::dialogItemWidget(dialog.get(), id)->accessibleName().toStdString();
    };
    // A hint above a list in a group: the group names it, the hint describes it.
    EXPECT_EQ(nameOf(11), "Networks");
    EXPECT_EQ(orv::dialogItemWidget(dialog.get(), 11)->accessibleDescription().toStdString(),
              "Pick one, then click Join.");
    // A caption beside an edit box names it, in the group or not.
    EXPECT_EQ(nameOf(12), "Key:");
    EXPECT_EQ(nameOf(13), "Confirm key:");
    EXPECT_EQ(nameOf(14), "Name:");
    // A caption names the one control after it, and is its label (its buddy).
    EXPECT_EQ(nameOf(15), "");
    QLabel* key = nullptr;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->text() == "Key:")
            key = label;
    ASSERT_TRUE(key);
    EXPECT_EQ(key->buddy(), orv::dialogItemWidget(dialog.get(), 12));
}
