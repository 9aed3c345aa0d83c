/*
 * Checks how message box flags turn into a Qt box and how the pressed button turns back into a
 * Windows result code. The look tests build a box without showing it and inspect its buttons,
 * default, icon and flags. The answer tests call MessageBoxA on a worker thread, which blocks
 * there while the test's thread processes events and a helper presses a button in the box that
 * appears. One more test makes the same call on the GUI thread itself.
 */
#include "platform/gui/message_box.h"

#include "tests/gui/gui_test_helpers.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>

namespace {

using orv::test::OnModal;
using orv::test::Worker;
using Button = QMessageBox::StandardButton;

// The expected look of a box for one combination of flags. The buttons are a set, so their order
// on screen is not compared.
struct Look {
    const char* name;
    UINT type;
    std::set<Button> buttons;
    Button defaultButton;
    QMessageBox::Icon icon;
    bool onTop;
};

// The MB_DEFBUTTON flags count through the buttons of the type: with MB_YESNO the second is No. A
// number past the last button falls back to the first, so MB_OK with MB_DEFBUTTON3 gives OK.
const Look kLooks[] = {
    {"Ok", MB_OK, {QMessageBox::Ok}, QMessageBox::Ok, QMessageBox::NoIcon, false},
    {"OkCancelError",
     MB_OKCANCEL | MB_ICONERROR,
     {QMessageBox::Ok, QMessageBox::Cancel},
     QMessageBox::Ok,
     QMessageBox::Critical,
     false},
    {"YesNoInformationSecondDefault",
     MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2,
     {QMessageBox::Yes, QMessageBox::No},
     QMessageBox::No,
     QMessageBox::Information,
     false},
    {"YesNoCancelWarningThirdDefault",
     MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON3,
     {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel},
     QMessageBox::Cancel,
     QMessageBox::Warning,
     false},
    {"RetryCancelQuestion",
     MB_RETRYCANCEL | MB_ICONQUESTION,
     {QMessageBox::Retry, QMessageBox::Cancel},
     QMessageBox::Retry,
     QMessageBox::Question,
     false},
    {"AbortRetryIgnore",
     MB_ABORTRETRYIGNORE,
     {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore},
     QMessageBox::Abort,
     QMessageBox::NoIcon,
     false},
    {"DefaultBeyondTheButtonsIsTheFirst",
     MB_OK | MB_DEFBUTTON3,
     {QMessageBox::Ok},
     QMessageBox::Ok,
     QMessageBox::NoIcon,
     false},
    {"TopmostErrorInFront",
     MB_OK | MB_ICONHAND | MB_TOPMOST | MB_SETFOREGROUND,
     {QMessageBox::Ok},
     QMessageBox::Ok,
     QMessageBox::Critical,
     true},
};

class MessageBoxLookTest : public testing::TestWithParam<Look> {};

TEST_P(MessageBoxLookTest, FlagsChooseButtonsIconAndPlace) {
    const Look& c = GetParam();
    const auto box = orv::makeMessageBox("text", "Wireless configuration", c.type);
    std::set<Button> buttons;
    // Each button is turned into its standard code, as the pointers differ from box to box and
    // cannot stand in a table.
    for (QAbstractButton* button : box->buttons())
        buttons.insert(box->standardButton(button));
    EXPECT_EQ(buttons, c.buttons);
    EXPECT_EQ(box->standardButton(box->defaultButton()), c.defaultButton);
    EXPECT_EQ(box->icon(), c.icon);
    EXPECT_EQ(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint), c.onTop);
    EXPECT_EQ(box->windowTitle(), "Wireless configuration");
}

INSTANTIATE_TEST_SUITE_P(Table, MessageBoxLookTest, testing::ValuesIn(kLooks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MessageBoxTest, TextIsPlainNeverMarkup) {
    // The text holds tags, an ampersand and a line break, which would look different if the box
    // guessed at rich text.
    const char* text = "<b>Authentication</b> failed & <i>retry</i>\nline two";
    const auto box = orv::makeMessageBox(text, nullptr, MB_OK);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), QString::fromUtf8(text));
    EXPECT_EQ(box->windowTitle(), "Error"); // Windows' caption when none is given
}

// What the user does to a box that a worker thread shows.
struct Answer {
    const char* name;
    UINT type;
    Button pressed; // NoButton: press Escape
    int expected;
};

// The same Qt button can give different results: Retry is IDRETRY under MB_RETRYCANCEL but
// IDTRYAGAIN under MB_CANCELTRYCONTINUE, and Ignore is IDIGNORE or IDCONTINUE in the same way.
// Escape gives IDCANCEL where there is a Cancel button, and IDOK where OK is the only one.
const Answer kAnswers[] = {
    {"Yes", MB_YESNO | MB_ICONQUESTION, QMessageBox::Yes, IDYES},
    {"No", MB_YESNO | MB_ICONQUESTION, QMessageBox::No, IDNO},
    {"Cancel", MB_OKCANCEL, QMessageBox::Cancel, IDCANCEL},
    {"OkOnTopmostError", MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND, QMessageBox::Ok,
     IDOK},
    {"Retry", MB_RETRYCANCEL, QMessageBox::Retry, IDRETRY},
    {"Ignore", MB_ABORTRETRYIGNORE, QMessageBox::Ignore, IDIGNORE},
    {"TryAgain", MB_CANCELTRYCONTINUE, QMessageBox::Retry, IDTRYAGAIN},
    {"Continue", MB_CANCELTRYCONTINUE, QMessageBox::Ignore, IDCONTINUE},
    {"EscapeOnLoneOk", MB_OK | MB_ICONINFORMATION, QMessageBox::NoButton, IDOK},
    {"EscapeWithCancel", MB_YESNOCANCEL, QMessageBox::NoButton, IDCANCEL},
};

class MessageBoxAnswerTest : public testing::TestWithParam<Answer> {};

TEST_P(MessageBoxAnswerTest, WorkerGetsTheButtonPressed) {
    const Answer& c = GetParam();
    const char* text = "Authentication <Success>";
    Worker worker([&] { return MessageBoxA(nullptr, text, "QZ-Wake", c.type); });
    OnModal<QMessageBox> press([&](QMessageBox& box) {
        EXPECT_EQ(box.text(), text);
        // The worker must still be blocked while the box is up; its result exists only after the
        // press.
        EXPECT_FALSE(worker.finished());
        if (c.pressed == QMessageBox::NoButton) {
            QTest::keyClick(&box, Qt::Key_Escape);
        } else {
            ASSERT_NE(box.button(c.pressed), nullptr);
            QTest::mouseClick(box.button(c.pressed), Qt::LeftButton);
        }
    });

    // Qt widgets belong to the GUI thread, so this thread has to keep processing events while it
    // waits, or the box would never appear and the worker would never return.
    ASSERT_TRUE(worker.waitProcessingEvents());
    EXPECT_TRUE(press.done());
    EXPECT_EQ(worker.result(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, MessageBoxAnswerTest, testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MessageBoxTest, OnTheGuiThreadItReturnsTheButtonToo) {
    // The helper is set up before the call, because MessageBoxA does not return on this thread
    // until the box is answered.
    OnModal<QMessageBox> press(
        [](QMessageBox& box) { QTest::mouseClick(box.button(QMessageBox::No), Qt::LeftButton); });
    EXPECT_EQ(MessageBoxA(nullptr, "Save?", "Title", MB_YESNO), IDNO);
}

// Retry and Ignore stand in for the two buttons here, so their labels have to be replaced to match
// the type.
TEST(MessageBoxTest, TryAgainAndContinueAreLabelledSo) {
    const auto box = orv::makeMessageBox("text", "caption", MB_CANCELTRYCONTINUE);
    EXPECT_EQ(box->button(QMessageBox::Retry)->text(), "&Try Again");
    EXPECT_EQ(box->button(QMessageBox::Ignore)->text(), "&Continue");
}

} // namespace
