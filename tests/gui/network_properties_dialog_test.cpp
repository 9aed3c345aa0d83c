// The wireless network properties dialog (dialog 142) as a user meets it: the
// template as laid out, the state it opens in, the WEP check box, the key
// boxes' filter (typing, backspace, selections, paste, the right button), OK
// with its key rules and what it stores, Cancel, and the keys wiped on close.
#include "cfgutil/dialogs/network_properties_dlg.h"
#include "cfgutil/dialogs/network_properties_template.h"
#include "cfgutil/profiles/wep_key.h"
#include "cfgutil/profiles/wireless_profile.h"
#include "platform/gui/dialog_builder.h"
#include "platform/win32/win_ui.h"
#include "tests/gui/gui_test_helpers.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace network_properties;
using orv::test::OnModal;

constexpr orv::res::DialogTemplate kDialogs[] = {kNetworkPropertiesDialog};
// Only the dialog list is filled; the other lists are empty, so the tests depend on no other
// resource.
const orv::res::ResourceTable kResources{orv::res::kTableLayout, {}, kDialogs, {}, {}, {}};

// Twenty-six digits, which make a 13-byte key. Both cases of a to f occur, so the text also shows
// whether case is kept.
constexpr const char* kHex26 = "0123456789abcdefABCDEF0123";

// A stored WEP profile with four different keys, one slot empty, and the
// default mark that the dialog does not show.
WirelessProfile storedProfile() {
    WirelessProfile profile;
    profile.SetSsid("Lab");
    profile.flags = kProfileWep | kProfileShared | kProfileInfrastructure | kProfileDefault;
    profile.defaultKeyIndex = 2;
    const std::uint16_t lengths[kProfileKeyCount] = {13, 5, 13, 0};
    for (int k = 0; k < kProfileKeyCount; ++k) {
        profile.keyLength[k] = lengths[k];
        // The bytes run on from 0x10, 0x20 and 0x30 for the first three keys, so the second is
        // 0x20 to 0x24. No byte value occurs twice, and a key that lands in the wrong slot shows
        // up.
        for (int i = 0; i < lengths[k]; ++i)
            profile.key[k][i] = static_cast<std::uint8_t>(0x10 * (k + 1) + i);
    }
    return profile;
}

// Copies an array into a vector, so that whole arrays are compared by value and a failure prints
// the numbers.
template <class Array> std::vector<int> valuesOf(const Array& array) {
    return std::vector<int>(std::begin(array), std::end(array));
}

// Compares field by field, with whole key slots and not just the first keyLength bytes: leftovers
// of a longer old key behind a new short one count as a difference.
void expectSameProfile(const WirelessProfile& actual, const WirelessProfile& expected) {
    EXPECT_EQ(valuesOf(actual.ssid), valuesOf(expected.ssid)) << "SSID field";
    EXPECT_EQ(valuesOf(actual.filler), valuesOf(expected.filler)) << "filler";
    EXPECT_EQ(actual.flags, expected.flags) << "flags";
    EXPECT_EQ(actual.defaultKeyIndex, expected.defaultKeyIndex) << "key index";
    for (int k = 0; k < kProfileKeyCount; ++k) {
        EXPECT_EQ(actual.keyLength[k], expected.keyLength[k]) << "length of key " << k + 1;
        EXPECT_EQ(valuesOf(actual.key[k]), valuesOf(expected.key[k])) << "slot of key " << k + 1;
    }
}

// Builds the expected result of an accepted key, which goes into all four slots. The slots are
// zeroed first, so a 5-byte key put over a 13-byte one leaves eight zero bytes and none of the old
// ones.
void setAllKeys(WirelessProfile& profile, const std::vector<std::uint8_t>& key) {
    for (int k = 0; k < kProfileKeyCount; ++k) {
        std::fill(std::begin(profile.key[k]), std::end(profile.key[k]), std::uint8_t{0});
        std::copy(key.begin(), key.end(), profile.key[k]);
        profile.keyLength[k] = static_cast<std::uint16_t>(key.size());
    }
}

QLineEdit* edit(const QWidget& dialog, int id) {
    return orv::dialogItem<QLineEdit>(&dialog, id);
}

QCheckBox* checkBox(const QWidget& dialog, int id) {
    return orv::dialogItem<QCheckBox>(&dialog, id);
}

QComboBox* keyIndexList(const QWidget& dialog) {
    return orv::dialogItem<QComboBox>(&dialog, kKeyIndexList);
}

// A left click inside the button, on a check box's indicator.
void click(const QWidget& dialog, int id) {
    auto* button = orv::dialogItem<QAbstractButton>(&dialog, id);
    ASSERT_NE(button, nullptr) << "item " << id;
    // Half the height, used as both x and y, gives a point near the left edge, where a check box
    // has its indicator; the centre of a wide box may lie beyond its text. On a push button the
    // same point is inside as well.
    const int middle = button->height() / 2;
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(middle, middle));
}

// Types at the cursor without clearing the boxes, so it relies on their being empty, as they are
// when the dialog opens.
void typeKeys(const QWidget& dialog, const QString& key, const QString& confirmation) {
    QTest::keyClicks(edit(dialog, kKeyEdit), key);
    QTest::keyClicks(edit(dialog, kConfirmEdit), confirmation);
}

class NetworkPropertiesTest : public testing::Test {
protected:
    void SetUp() override {
        orv::res::setProgramTable(&kResources);
        // The clipboard is shared by the whole process, so text left by a paste test is removed
        // before the next one.
        QGuiApplication::clipboard()->clear();
    }
};

// A dialog built and shown without a modal loop of its own, for the tests that
// look at it from outside.
class LiveDialog {
public:
    // The dialog keeps a pointer to the profile, which must therefore outlive this object. The
    // checks are EXPECTs, as a fatal assertion returns from the function and cannot be used in a
    // constructor.
    explicit LiveDialog(WirelessProfile& profile, bool ssidEditable = true)
        : m_dlg(&profile, ssidEditable) {
        EXPECT_TRUE(m_dlg.Create());
        if (QDialog* dialog = m_dlg.GetDialog()) {
            dialog->show();
            // Clicks and keys are sent as if by a user, so the tests wait until the window is
            // really on screen.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog, orv::test::kWaitMs));
        }
    }
    // Valid only after Create has succeeded, since the pointer is dereferenced without a check.
    QDialog& dialog() { return *m_dlg.GetDialog(); }

private:
    CNetworkPropertiesDlg m_dlg;
};

// ---- The template -----------------------------------------------------------

TEST_F(NetworkPropertiesTest, WithoutTheTemplateItIsNotShown) {
    // Static, because the program table keeps pointing at it after the test has returned, until
    // the next SetUp installs another.
    static const orv::res::ResourceTable empty{orv::res::kTableLayout, {}, {}, {}, {}, {}};
    orv::res::setProgramTable(&empty);
    WirelessProfile profile = storedProfile();
    CNetworkPropertiesDlg dlg(&profile, true);
    EXPECT_FALSE(dlg.Create());
    // DoModal gives -1 when the dialog cannot be made, which keeps this case apart from IDOK and
    // IDCANCEL.
    EXPECT_EQ(dlg.DoModal(), -1);
}

// Where the template places one control. The text is compared only for buttons and check boxes, so
// the rows for edits and the list leave it empty.
struct Control {
    const char* name;
    int id;
    const char* text;
    short x, y, cx, cy; // dialog units
};

const Control kControls[] = {
    {"Ssid", kSsidEdit, "", 85, 13, 130, 14},
    {"Wep", kWepCheck, "Data encryption(WEP enabled)", 23, 63, 115, 10},
    {"Shared", kSharedCheck, "Network Authentication(Shared mode)", 23, 77, 139, 10},
    {"Key", kKeyEdit, "", 88, 94, 120, 14},
    {"Confirmation", kConfirmEdit, "", 88, 111, 120, 14},
    {"KeyIndex", kKeyIndexList, "", 88, 134, 32, 49},
    {"Ieee8021x", k8021xCheck, "Enable IEEE 802.1x authentication for this network", 7, 159, 179,
     10},
    {"AdHoc", kAdHocCheck, "This is a computer-to-computer(ad hoc) network; wireless", 7, 170, 198,
     10},
    {"Ok", IDOK, "OK", 110, 200, 50, 14},
    {"Cancel", IDCANCEL, "Cancel", 165, 200, 50, 14},
};

class NetworkPropertiesPlaceTest : public NetworkPropertiesTest,
                                   public testing::WithParamInterface<Control> {};

TEST_P(NetworkPropertiesPlaceTest, StandsWhereTheTemplatePutsIt) {
    const Control& c = GetParam();
    WirelessProfile profile = storedProfile();
    LiveDialog live(profile);
    auto& dialog = static_cast<orv::ResourceDialog&>(live.dialog());
    QWidget* item = orv::dialogItemWidget(&dialog, c.id);
    ASSERT_NE(item, nullptr);
    // Dialog units scale with the dialog's font, so the expected pixels are computed from the base
    // units of this dialog and are not written down as numbers.
    const orv::PixelRect place = orv::dialogUnitsToPixels(c.x, c.y, c.cx, c.cy, dialog.baseUnits());
    EXPECT_EQ(item->pos(), QPoint(place.x, place.y));
    if (qobject_cast<QCheckBox*>(item)) {
        // A check box widens to its text when the stand-in face runs wider.
        EXPECT_GE(item->width(), place.width);
        EXPECT_GE(item->width(), item->sizeHint().width());
    } else {
        EXPECT_EQ(item->width(), place.width);
    }
    // The height that a template gives a drop-down list includes the opened list, here 49 units,
    // so it says nothing about the closed control and is not compared.
    if (auto* combo = qobject_cast<QComboBox*>(item)) {
        EXPECT_FALSE(combo->isEditable()) << "a drop-down list";
    } else {
        EXPECT_EQ(item->height(), place.height);
    }
    if (auto* button = qobject_cast<QAbstractButton*>(item)) {
        EXPECT_EQ(button->text(), c.text);
    }
    if (auto* box = qobject_cast<QCheckBox*>(item)) {
        // A third state would have no meaning here, as each box stands for one yes or no choice.
        EXPECT_FALSE(box->isTristate());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, NetworkPropertiesPlaceTest, testing::ValuesIn(kControls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetworkPropertiesTest, CaptionSizeLabelsAndFrame) {
    WirelessProfile profile = storedProfile();
    LiveDialog live(profile);
    auto& dialog = static_cast<orv::ResourceDialog&>(live.dialog());
    EXPECT_EQ(dialog.windowTitle(), "Wireless network properties");
    const orv::PixelRect client = orv::dialogUnitsToPixels(0, 0, 222, 221, dialog.baseUnits());
    EXPECT_EQ(dialog.size(), QSize(client.width, client.height));
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowSystemMenuHint));

    QStringList labels;
    // Direct children come in the order in which they were created, so the list below also fixes
    // the order of the labels. Labels inside other widgets are not counted.
    for (const QLabel* label : dialog.findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        labels << label->text();
    EXPECT_EQ(labels,
              QStringList({"Network Name(SSID):", "This network requires a key for the following:",
                           "Network key:", "Confirm network key:", "Key index (advanced):",
                           "access points are not used."}));
    const auto groups = dialog.findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly);
    // Fatal on purpose: front() on an empty list is undefined.
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups.front()->title(), "Wireless network key(WEP)");
    auto* ok = orv::dialogItem<QPushButton>(&dialog, IDOK);
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
}

// ---- Opening ----------------------------------------------------------------

struct Opening {
    const char* name;
    std::uint16_t flags;
    std::uint16_t keyIndex;
    bool ssidEditable;
    bool wep, shared, ieee8021x, adHoc;
    int selected; // position in the key index list, -1 for none
};

constexpr std::uint16_t kInfra = kProfileInfrastructure;

// The Shared box is checked only when the authentication bits hold exactly the shared value:
// automatic switching, or both bits at once, leave it clear. With WEP off the box keeps its check
// but is disabled. An index of 7 lies past the four entries and selects nothing.
const Opening kOpenings[] = {
    {"WepSharedInfrastructure", kProfileWep | kProfileShared | kInfra | kProfileDefault, 2, true,
     true, true, false, false, 2},
    {"OpenAdHocWithWepOff", 0, 0, false, false, false, false, true, 0},
    {"AutomaticSwitchingLeavesSharedClear", kProfileWep | kProfileAutoSwitch | kInfra, 3, false,
     true, false, false, false, 3},
    {"BothAuthBitsLeaveSharedClear", kProfileWep | kProfileAuthBits | kInfra, 1, true, true, false,
     false, false, 1},
    {"Ieee8021xChecked", kProfileWep | kProfile8021x | kInfra, 1, false, true, false, true, false,
     1},
    {"SharedKeptWhileWepOff", kProfileShared | kInfra, 0, true, false, true, false, false, 0},
    {"IndexOutOfRangeSelectsNothing", kProfileWep | kInfra, 7, true, true, false, false, false, -1},
};

class NetworkPropertiesOpeningTest : public NetworkPropertiesTest,
                                     public testing::WithParamInterface<Opening> {};

TEST_P(NetworkPropertiesOpeningTest, ControlsFollowTheProfile) {
    const Opening& c = GetParam();
    WirelessProfile profile = storedProfile();
    profile.flags = c.flags;
    profile.defaultKeyIndex = c.keyIndex;
    const WirelessProfile opened = profile;
    CNetworkPropertiesDlg dlg(&profile, c.ssidEditable);
    // The dialog is created but never shown; checked, enabled and text states can be read all the
    // same.
    ASSERT_TRUE(dlg.Create());
    const QDialog& dialog = *dlg.GetDialog();

    EXPECT_EQ(edit(dialog, kSsidEdit)->text(), "Lab");
    EXPECT_EQ(edit(dialog, kSsidEdit)->isEnabled(), c.ssidEditable);
    EXPECT_EQ(checkBox(dialog, kWepCheck)->isChecked(), c.wep);
    EXPECT_EQ(checkBox(dialog, kSharedCheck)->isChecked(), c.shared);
    EXPECT_EQ(checkBox(dialog, k8021xCheck)->isChecked(), c.ieee8021x);
    EXPECT_EQ(checkBox(dialog, kAdHocCheck)->isChecked(), c.adHoc);

    QComboBox* list = keyIndexList(dialog);
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->itemText(i);
    EXPECT_EQ(entries, QStringList({"1", "2", "3", "4"}));
    EXPECT_EQ(list->currentIndex(), c.selected);

    // These four items depend on WEP and are enabled exactly when it is on; the ones in the next
    // loop stay enabled in either state.
    for (const int id : {kKeyIndexList, kKeyEdit, kConfirmEdit, kSharedCheck})
        EXPECT_EQ(orv::dialogItemWidget(&dialog, id)->isEnabled(), c.wep) << "item " << id;
    for (const int id : {kWepCheck, k8021xCheck, kAdHocCheck, IDOK, IDCANCEL})
        EXPECT_TRUE(orv::dialogItemWidget(&dialog, id)->isEnabled()) << "item " << id;

    // A stored key is never shown, and the boxes never show what is typed.
    for (const int id : {kKeyEdit, kConfirmEdit}) {
        EXPECT_EQ(edit(dialog, id)->text(), "") << "item " << id;
        EXPECT_EQ(edit(dialog, id)->echoMode(), QLineEdit::Password) << "item " << id;
        EXPECT_EQ(edit(dialog, id)->maxLength(), 26) << "item " << id;
    }
    // Opening alone must not write to the profile, not even to put an index that is out of range
    // right.
    expectSameProfile(profile, opened);
}

INSTANTIATE_TEST_SUITE_P(Table, NetworkPropertiesOpeningTest, testing::ValuesIn(kOpenings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetworkPropertiesTest, WepCheckBoxEnablesAndDisablesTheKeyItems) {
    // Both starting states are tried, so the items are shown to follow the check box and not
    // merely to flip from where they began.
    for (const bool wepAtStart : {true, false}) {
        SCOPED_TRACE(wepAtStart ? "WEP on at start" : "WEP off at start");
        WirelessProfile profile = storedProfile();
        // The complement is computed as an int, so it is cast back to the 16 bits of the flags
        // field.
        if (!wepAtStart)
            profile.flags &= static_cast<std::uint16_t>(~kProfileWep);
        LiveDialog live(profile);
        QDialog& dialog = live.dialog();
        bool expected = wepAtStart;
        // Four clicks go through each change twice and end in the starting state.
        for (int round = 0; round < 4; ++round) {
            click(dialog, kWepCheck);
            expected = !expected;
            EXPECT_EQ(checkBox(dialog, kWepCheck)->isChecked(), expected);
            for (const int id : {kKeyIndexList, kKeyEdit, kConfirmEdit, kSharedCheck})
                EXPECT_EQ(orv::dialogItemWidget(&dialog, id)->isEnabled(), expected)
                    << "item " << id << " after click " << round + 1;
        }
    }
}

// ---- The key boxes ----------------------------------------------------------

struct KeyRule {
    const char* name;
    const char* clipboard; // put on the clipboard first; null: left empty
    std::function<void(QLineEdit&)> act;
    QString expected;
};

void typeText(QLineEdit& box, const QString& text) {
    QTest::keyClicks(&box, text);
}

// Pastes through the keyboard shortcut and not by calling the widget's paste(), so the path that a
// user takes is the one tested.
void paste(QLineEdit& box) {
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
}

// Must stay above the rule table: objects in one source file are initialised in the order of their
// definitions, and the rows copy this string.
const QString k26(kHex26);

// Characters that are not hex digits are dropped one by one while the rest goes in, so "G12gHz3"
// leaves "123". The limit is 26 characters, and a selection makes room for what replaces it.
const KeyRule kKeyRules[] = {
    {"NothingTyped", nullptr, [](QLineEdit&) {}, ""},
    {"NineDigits", nullptr, [](QLineEdit& b) { typeText(b, "123456789"); }, "123456789"},
    {"TenDigitsKeepTheirCase", nullptr, [](QLineEdit& b) { typeText(b, "aB3dE6f890"); },
     "aB3dE6f890"},
    {"TwelveDigits", nullptr, [](QLineEdit& b) { typeText(b, "0123456789ab"); }, "0123456789ab"},
    {"TwentySixDigits", nullptr, [](QLineEdit& b) { typeText(b, k26); }, k26},
    {"TwentySeventhDigitIgnored", nullptr, [](QLineEdit& b) { typeText(b, k26 + "7"); }, k26},
    {"LettersPastFIgnored", nullptr, [](QLineEdit& b) { typeText(b, "G12gHz3"); }, "123"},
    {"OtherPrintablesIgnored", nullptr, [](QLineEdit& b) { typeText(b, "12 34:5-6.x!"); },
     "123456"},
    {"BackspaceWorks", nullptr,
     [](QLineEdit& b) {
         typeText(b, "12345");
         QTest::keyClick(&b, Qt::Key_Backspace);
     },
     "1234"},
    {"BackspaceAtTheLimitMakesRoom", nullptr,
     [](QLineEdit& b) {
         typeText(b, k26);
         QTest::keyClick(&b, Qt::Key_Backspace);
         // Backspace leaves 25 digits, so there is room for one more: the F goes in and the 9 is
         // dropped.
         typeText(b, "F9");
     },
     k26.left(25) + "F"},
    {"DeleteWorks", nullptr,
     [](QLineEdit& b) {
         typeText(b, "12345");
         QTest::keyClick(&b, Qt::Key_Home);
         QTest::keyClick(&b, Qt::Key_Delete);
     },
     "2345"},
    {"SelectionReplacedAtTheLimit", nullptr,
     [](QLineEdit& b) {
         typeText(b, k26);
         // Selects the last digit only. The box is full, but replacing one digit by another keeps
         // it at 26, so the b must be taken.
         QTest::keyClick(&b, Qt::Key_Left, Qt::ShiftModifier);
         typeText(b, "b");
     },
     k26.left(25) + "b"},
    {"WholeTextReplacedAtTheLimit", nullptr,
     [](QLineEdit& b) {
         typeText(b, k26);
         QTest::keyClick(&b, Qt::Key_A, Qt::ControlModifier);
         typeText(b, "c");
     },
     "c"},
    {"LetterDoesNotReplaceASelection", nullptr,
     [](QLineEdit& b) {
         typeText(b, k26);
         QTest::keyClick(&b, Qt::Key_A, Qt::ControlModifier);
         // The g has to be dropped before the selection is touched; otherwise a key that types
         // nothing would still erase the whole text.
         typeText(b, "g");
     },
     k26},
    {"PasteOfMixedText", "12:34-ab gz\nCD ef", [](QLineEdit& b) { paste(b); }, "1234abCDef"},
    {"PasteStopsAtTheLimit", "0123456789abcdef0123456789abcdef", [](QLineEdit& b) { paste(b); },
     "0123456789abcdef0123456789"},
    {"PasteAppendsUpToTheLimit", "x1234567890",
     [](QLineEdit& b) {
         // Twenty digits are in the box, so the paste has room for six: the x is dropped and
         // 123456 goes in, while 7890 is cut off.
         typeText(b, "abcdefabcdefabcdefab");
         paste(b);
     },
     "abcdefabcdefabcdefab123456"},
    {"PasteReplacesASelection", "zz12",
     [](QLineEdit& b) {
         typeText(b, k26);
         QTest::keyClick(&b, Qt::Key_A, Qt::ControlModifier);
         // The whole text is selected, so the two digits left of "zz12" replace all 26.
         paste(b);
     },
     "12"},
    {"ShiftInsertPastesFiltered", "0a-0b",
     [](QLineEdit& b) { QTest::keyClick(&b, Qt::Key_Insert, Qt::ShiftModifier); }, "0a0b"},
};

class HexKeyRuleTest : public NetworkPropertiesTest, public testing::WithParamInterface<KeyRule> {};

TEST_P(HexKeyRuleTest, BoxHoldsWhatTheRulesLetIn) {
    const KeyRule& c = GetParam();
    // Null means that the clipboard stays empty, as SetUp left it.
    if (c.clipboard)
        QGuiApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));
    WirelessProfile profile = storedProfile();
    LiveDialog live(profile);
    for (const int id : {kKeyEdit, kConfirmEdit}) {
        QLineEdit* box = edit(live.dialog(), id);
        c.act(*box);
        EXPECT_EQ(box->text(), c.expected) << "item " << id;
        EXPECT_EQ(box->echoMode(), QLineEdit::Password);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HexKeyRuleTest, testing::ValuesIn(kKeyRules),
                         [](const auto& info) { return std::string(info.param.name); });

// A right click, sent through the window as the desktop sends it, opens the
// SSID box's menu but does nothing in a key box.
TEST_F(NetworkPropertiesTest, RightButtonIsIgnoredInKeyBoxes) {
    WirelessProfile profile = storedProfile();
    LiveDialog live(profile);
    QDialog& dialog = live.dialog();
    // Sends the click to the window at the item's position, so that Qt finds the widget and raises
    // the menu request itself. The result tells whether a popup came up; the popup is closed
    // again, as an open one would take the next click.
    auto rightClick = [&dialog](QWidget* item) {
        const QPoint at = item->mapTo(&dialog, item->rect().center());
        QTest::mouseClick(dialog.windowHandle(), Qt::RightButton, {}, at);
        QWidget* popup = QApplication::activePopupWidget();
        if (popup)
            popup->close();
        return popup != nullptr;
    };
    // The plain edit comes first as a check on the method: if no menu were noticed here, its
    // absence in the key boxes would prove nothing.
    EXPECT_TRUE(rightClick(edit(dialog, kSsidEdit))) << "a plain edit shows its menu";

    for (const int id : {kKeyEdit, kConfirmEdit}) {
        QLineEdit* box = edit(dialog, id);
        QTest::keyClicks(box, "abc123");
        // Selects the last character, because a mouse press could also do harm by moving the
        // cursor and dropping the selection.
        QTest::keyClick(box, Qt::Key_Left, Qt::ShiftModifier);
        EXPECT_FALSE(rightClick(box)) << "item " << id;
        EXPECT_EQ(box->text(), "abc123");
        EXPECT_EQ(box->selectedText(), "3") << "the selection stays";
    }
}

// ---- Closing ----------------------------------------------------------------

struct Closing {
    const char* name;
    std::function<void(QDialog&)> close;
};

// The ways out of the dialog that must all wipe the keys. OK belongs here because the test types
// ten equal digits, which it accepts.
const Closing kClosings[] = {
    {"Cancel", [](QDialog& d) { click(d, IDCANCEL); }},
    {"Escape", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
    {"CloseBox", [](QDialog& d) { d.close(); }},
    {"OkWithAValidKey", [](QDialog& d) { click(d, IDOK); }},
};

class NetworkPropertiesClosingTest : public NetworkPropertiesTest,
                                     public testing::WithParamInterface<Closing> {};

TEST_P(NetworkPropertiesClosingTest, KeyBoxesAreWiped) {
    const Closing& c = GetParam();
    WirelessProfile profile = storedProfile();
    LiveDialog live(profile);
    QDialog& dialog = live.dialog();
    typeKeys(dialog, "0a1B2c3D4e", "0a1B2c3D4e");
    c.close(dialog);
    EXPECT_FALSE(dialog.isVisible());
    // The widgets can still be read after closing, since LiveDialog keeps the dialog object until
    // the end of the test.
    for (const int id : {kKeyEdit, kConfirmEdit}) {
        EXPECT_EQ(edit(dialog, id)->text(), "") << "item " << id;
        // Empty text alone is not enough: an undo step left behind would bring the typed key back.
        EXPECT_FALSE(edit(dialog, id)->isUndoAvailable()) << "item " << id;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, NetworkPropertiesClosingTest, testing::ValuesIn(kClosings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetworkPropertiesTest, RefusedKeyStaysInTheBoxes) {
    WirelessProfile profile = storedProfile();
    const WirelessProfile opened = profile;
    LiveDialog live(profile);
    QDialog& dialog = live.dialog();
    // Nine digits, equal in both boxes, so the length is the only thing that can be refused.
    typeKeys(dialog, "0a1B2c3D4", "0a1B2c3D4");
    // Must be set up before the click on OK: the message runs its own modal loop, and the click
    // returns only once the message has been dismissed.
    OnModal<QMessageBox> dismiss(
        [](QMessageBox& box) { QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton); });
    click(dialog, IDOK);
    EXPECT_TRUE(dismiss.done());
    EXPECT_TRUE(dialog.isVisible());
    // The entry is kept, so the user can add the missing digit instead of typing the key again.
    EXPECT_EQ(edit(dialog, kKeyEdit)->text(), "0a1B2c3D4");
    EXPECT_EQ(edit(dialog, kConfirmEdit)->text(), "0a1B2c3D4");
    expectSameProfile(profile, opened);
}

// ---- OK and Cancel through DoModal ------------------------------------------

struct Outcome {
    const char* name;
    std::function<void(WirelessProfile&)> start; // the stored profile made into the one opened
    bool ssidEditable;
    std::function<void(QDialog&)> act; // what the user does before OK
    bool refused;                      // the key message comes up and the dialog stays open
    std::function<void(WirelessProfile&)> expect; // the opened profile made into the result
};

void noChange(WirelessProfile&) {}
void noAction(QDialog&) {}

void clearFlag(WirelessProfile& p, std::uint16_t bit) {
    p.flags &= static_cast<std::uint16_t>(~bit);
}

// Clears both authentication bits before setting the new ones, so no bit of the old mode is mixed
// into the new.
void setAuth(WirelessProfile& p, std::uint16_t value) {
    clearFlag(p, kProfileAuthBits);
    p.flags |= value;
}

// The bytes of "0a1B2c3D4e", two digits to a byte, with upper and lower case giving the same
// value.
const std::vector<std::uint8_t> kKey5 = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e};
// The bytes of kHex26. Its first eight pairs end with ef, then come the upper-case AB, CD and EF
// and the closing 01 and 23.
const std::vector<std::uint8_t> kKey13 = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd,
                                          0xef, 0xab, 0xcd, 0xef, 0x01, 0x23};

// Each row names only what changes between the opened profile and the result; the test compares
// everything else as unchanged. The defaults behind the rows are the stored profile: WEP on,
// shared authentication, infrastructure, key index 2. Refused rows expect no change at all.
const Outcome kOutcomes[] = {
    {"NothingChangedStoresTheSame", noChange, false, noAction, false, noChange},
    {"WepWithBothBoxesEmptyKeepsKeysOtherSettingsChange", noChange, false,
     [](QDialog& d) {
         // The key boxes stay empty although WEP is on. That counts as keeping the stored keys and
         // not as a key of the wrong length.
         click(d, k8021xCheck);
         click(d, kAdHocCheck);
     },
     false,
     [](WirelessProfile& p) {
         p.flags |= kProfile8021x;
         // A set bit means infrastructure, so checking the ad hoc box clears it.
         clearFlag(p, kProfileInfrastructure);
     }},
    {"TenEqualHexCharactersFillAllSlots", noChange, false,
     [](QDialog& d) { typeKeys(d, "0a1B2c3D4e", "0a1B2c3D4e"); }, false,
     [](WirelessProfile& p) { setAllKeys(p, kKey5); }},
    {"TwentySixHexCharactersFillAllSlots", noChange, false,
     [](QDialog& d) { typeKeys(d, kHex26, kHex26); }, false,
     [](WirelessProfile& p) { setAllKeys(p, kKey13); }},
    {"TwentySevenTypedStoreTwentySix", noChange, false,
     [](QDialog& d) { typeKeys(d, k26 + "5", k26 + "6"); }, false,
     [](WirelessProfile& p) { setAllKeys(p, kKey13); }},
    {"NineCharactersRefused", noChange, false,
     [](QDialog& d) { typeKeys(d, "0a1B2c3D4", "0a1B2c3D4"); }, true, noChange},
    {"TwelveCharactersRefused", noChange, false,
     [](QDialog& d) { typeKeys(d, "0a1B2c3D4e5f", "0a1B2c3D4e5f"); }, true, noChange},
    {"MismatchInOneCharacterRefused", noChange, false,
     [](QDialog& d) { typeKeys(d, "0a1B2c3D4e", "0a1B2c3D4f"); }, true, noChange},
    {"CaseMismatchRefused", noChange, false,
     [](QDialog& d) { typeKeys(d, "0a1B2c3D4e", "0A1B2c3D4e"); }, true, noChange},
    {"ConfirmationMissingRefused", noChange, false,
     [](QDialog& d) { typeKeys(d, "0a1B2c3D4e", ""); }, true, noChange},
    {"UncheckingWepKeepsKeysAndClearsBit0", noChange, false,
     [](QDialog& d) { click(d, kWepCheck); }, false,
     [](WirelessProfile& p) { clearFlag(p, kProfileWep); }},
    {"UncheckingWepIgnoresATypedKey", noChange, false,
     [](QDialog& d) {
         // With WEP on, nine digits and no confirmation would be refused. The key is typed before
         // WEP is unchecked, since the boxes are disabled afterwards.
         typeKeys(d, "0a1B2c3D4", "");
         click(d, kWepCheck);
     },
     false, [](WirelessProfile& p) { clearFlag(p, kProfileWep); }},
    {"CheckingWepStoresTheTypedKey",
     [](WirelessProfile& p) {
         clearFlag(p, kProfileWep);
         // Starts without stored keys, so the result can come only from the typed ones.
         p.WipeKeys();
     },
     false,
     [](QDialog& d) {
         // WEP has to be checked first, because the key boxes are disabled until then and take no
         // typing.
         click(d, kWepCheck);
         typeKeys(d, kHex26, kHex26);
     },
     false,
     [](WirelessProfile& p) {
         p.flags |= kProfileWep;
         setAllKeys(p, kKey13);
     }},
    {"AutomaticSwitchingBecomesOpen", [](WirelessProfile& p) { setAuth(p, kProfileAutoSwitch); },
     false, noAction, false, [](WirelessProfile& p) { setAuth(p, 0); }},
    {"UncheckingSharedStoresOpen", noChange, false, [](QDialog& d) { click(d, kSharedCheck); },
     false, [](WirelessProfile& p) { setAuth(p, 0); }},
    {"CheckingSharedStoresShared", [](WirelessProfile& p) { setAuth(p, kProfileAutoSwitch); },
     false, [](QDialog& d) { click(d, kSharedCheck); }, false,
     [](WirelessProfile& p) { setAuth(p, kProfileShared); }},
    {"AdHocCheckClearsBit3", noChange, false, [](QDialog& d) { click(d, kAdHocCheck); }, false,
     [](WirelessProfile& p) { clearFlag(p, kProfileInfrastructure); }},
    {"AdHocUncheckSetsBit3", [](WirelessProfile& p) { clearFlag(p, kProfileInfrastructure); },
     false, [](QDialog& d) { click(d, kAdHocCheck); }, false,
     [](WirelessProfile& p) { p.flags |= kProfileInfrastructure; }},
    {"Ieee8021xCheckSetsBit4", noChange, false, [](QDialog& d) { click(d, k8021xCheck); }, false,
     [](WirelessProfile& p) { p.flags |= kProfile8021x; }},
    {"Ieee8021xUncheckClearsBit4", [](WirelessProfile& p) { p.flags |= kProfile8021x; }, false,
     [](QDialog& d) { click(d, k8021xCheck); }, false,
     [](WirelessProfile& p) { clearFlag(p, kProfile8021x); }},
    {"UnshownFlagBitsKept", [](WirelessProfile& p) { p.flags |= 0x8100; }, false,
     [](QDialog& d) { click(d, k8021xCheck); }, false,
     [](WirelessProfile& p) { p.flags |= kProfile8021x; }},
    {"KeyIndexChosenDown", noChange, false,
     [](QDialog& d) { QTest::keyClick(keyIndexList(d), Qt::Key_Down); }, false,
     [](WirelessProfile& p) { p.defaultKeyIndex = 3; }},
    {"KeyIndexChosenHome", noChange, false,
     [](QDialog& d) { QTest::keyClick(keyIndexList(d), Qt::Key_Home); }, false,
     [](WirelessProfile& p) { p.defaultKeyIndex = 0; }},
    {"KeyIndexOutOfRangeBecomesKey1", [](WirelessProfile& p) { p.defaultKeyIndex = 9; }, false,
     noAction, false, [](WirelessProfile& p) { p.defaultKeyIndex = 0; }},
    {"EditableSsidTyped", noChange, true,
     [](QDialog& d) {
         // Selects the name already there, so the typing replaces "Lab" and is not added to it.
         QTest::keyClick(edit(d, kSsidEdit), Qt::Key_A, Qt::ControlModifier);
         QTest::keyClicks(edit(d, kSsidEdit), "Office 2");
     },
     false, [](WirelessProfile& p) { p.SetSsid("Office 2"); }},
    {"EditableSsidCutAt32", noChange, true,
     [](QDialog& d) {
         QTest::keyClick(edit(d, kSsidEdit), Qt::Key_A, Qt::ControlModifier);
         // Forty characters are typed and 32 are stored, which is the longest SSID that IEEE
         // 802.11 allows.
         QTest::keyClicks(edit(d, kSsidEdit), QString(40, u'n'));
     },
     false, [](WirelessProfile& p) { p.SetSsid(std::string(32, 'n')); }},
    {"EditableSsidCutBeforeAWholeCharacter", noChange, true,
     [](QDialog& d) {
         QTest::keyClick(edit(d, kSsidEdit), Qt::Key_A, Qt::ControlModifier);
         // The 31 letters leave one byte free, and the accented letter sent next takes two bytes
         // in UTF-8. It is left out whole, so the stored name ends after 31 bytes and not in half
         // a character.
         QTest::keyClicks(edit(d, kSsidEdit), QString(31, u'n'));
         QTest::sendKeyEvent(QTest::Click, edit(d, kSsidEdit), Qt::Key_Eacute, QString(QChar(0xE9)),
                             Qt::NoModifier);
     },
     false, [](WirelessProfile& p) { p.SetSsid(std::string(31, 'n')); }},
    {"FixedSsidCannotBeTyped", noChange, false,
     [](QDialog& d) { QTest::keyClicks(edit(d, kSsidEdit), "Other"); }, false, noChange},
    {"FixedSsidThatIsNoUtf8Kept", [](WirelessProfile& p) { p.SetSsid("\xff\xfe Lab"); }, false,
     noAction, false, noChange},
    {"ThirtyThreeByteSsidStoredAs32",
     [](WirelessProfile& p) { std::fill(std::begin(p.ssid), std::end(p.ssid), 's'); }, false,
     noAction, false, [](WirelessProfile& p) { p.SetSsid(std::string(32, 's')); }},
};

class NetworkPropertiesOkTest : public NetworkPropertiesTest,
                                public testing::WithParamInterface<Outcome> {};

TEST_P(NetworkPropertiesOkTest, OkStoresWhatTheDialogShows) {
    const Outcome& c = GetParam();
    WirelessProfile profile = storedProfile();
    // The row's start function runs before the copy is taken, so the expected profile begins as
    // exactly what the dialog is given.
    c.start(profile);
    const WirelessProfile opened = profile;
    WirelessProfile expected = opened;
    c.expect(expected);

    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Set up for the accepted rows too, where done() staying false proves that no message
    // appeared.
    OnModal<QMessageBox> message([&](QMessageBox& box) {
        text = box.text();
        caption = box.windowTitle();
        icon = box.icon();
        QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
    });
    bool openAfterMessage = false;
    bool unchangedAfterMessage = false;
    // Runs while DoModal blocks below, so it has to be set up first. It captures the locals by
    // reference, which is sound because they all outlive the DoModal call.
    OnModal<QDialog> user([&](QDialog& dialog) {
        c.act(dialog);
        click(dialog, IDOK);
        // In an accepted row the click on OK has already ended the dialog, and there is nothing
        // more to do in it.
        if (!c.refused)
            return;
        openAfterMessage = dialog.isVisible();
        // Read while the dialog is still open, to show that the refusal itself wrote nothing. The
        // full comparison follows at the end of the test.
        unchangedAfterMessage = std::equal(std::begin(profile.key[0]), std::end(profile.key[0]),
                                           std::begin(opened.key[0])) &&
                                profile.flags == opened.flags;
        // A refused entry leaves the dialog open, so it has to be cancelled here, or DoModal would
        // not return.
        click(dialog, IDCANCEL);
    });

    CNetworkPropertiesDlg dlg(&profile, c.ssidEditable);
    const int result = dlg.DoModal();
    EXPECT_TRUE(user.done());
    // After DoModal the dialog is gone, so anything wanted from its controls has to be read inside
    // the helper.
    EXPECT_EQ(dlg.GetDialog(), nullptr);
    if (c.refused) {
        // This result comes from the Cancel press after the refusal and not from the refused OK.
        EXPECT_EQ(result, IDCANCEL);
        ASSERT_TRUE(message.done());
        EXPECT_EQ(text, kKeyLengthMessage);
        // The wording is also spelled out here, so a change to the constant itself is noticed.
        EXPECT_EQ(text, "The network password needs to be 40bits or 104bits depending on your "
                        "network configuration.\nThis can be entered as 10 or 26 hexadecimal "
                        "characters.");
        EXPECT_EQ(caption, "Wireless configuration");
        EXPECT_EQ(icon, QMessageBox::Critical);
        EXPECT_TRUE(openAfterMessage);
        EXPECT_TRUE(unchangedAfterMessage);
    } else {
        EXPECT_EQ(result, IDOK);
        EXPECT_FALSE(message.done()) << "no message for an accepted entry";
    }
    expectSameProfile(profile, expected);
}

INSTANTIATE_TEST_SUITE_P(Table, NetworkPropertiesOkTest, testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

struct CancelWay {
    const char* name;
    std::function<void(QDialog&)> close;
};

const CancelWay kCancelWays[] = {
    {"CancelButton", [](QDialog& d) { click(d, IDCANCEL); }},
    {"Escape", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
    {"CloseBox", [](QDialog& d) { d.close(); }},
};

class NetworkPropertiesCancelTest : public NetworkPropertiesTest,
                                    public testing::WithParamInterface<CancelWay> {};

// Changes every kind of setting that the dialog offers and then leaves without OK, so anything
// written to the profile before OK would show up in the comparison.
TEST_P(NetworkPropertiesCancelTest, ChangesNothing) {
    WirelessProfile profile = storedProfile();
    const WirelessProfile opened = profile;
    OnModal<QDialog> user([&](QDialog& dialog) {
        QTest::keyClick(edit(dialog, kSsidEdit), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit(dialog, kSsidEdit), "Elsewhere");
        typeKeys(dialog, kHex26, kHex26);
        click(dialog, kSharedCheck);
        click(dialog, k8021xCheck);
        click(dialog, kAdHocCheck);
        QTest::keyClick(keyIndexList(dialog), Qt::Key_Home);
        // WEP is unchecked last, because that disables the key boxes, the Shared box and the key
        // index list used above.
        click(dialog, kWepCheck);
        GetParam().close(dialog);
    });
    // The SSID is editable here, so the typed name is a real change that Cancel has to discard.
    CNetworkPropertiesDlg dlg(&profile, true);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(user.done());
    expectSameProfile(profile, opened);
}

INSTANTIATE_TEST_SUITE_P(Table, NetworkPropertiesCancelTest, testing::ValuesIn(kCancelWays),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
