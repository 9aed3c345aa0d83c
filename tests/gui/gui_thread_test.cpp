/*
 * Checks that a worker thread can show a modal dialog through orv::runModalOnGuiThread and get a
 * result code back. The call takes a maker that builds the dialog and, optionally, a stop flag,
 * the code to return when stopped and a callback that reads the dialog once it ends. Several tests
 * block a Worker in the call, act on the dialog from an OnModal timer and process events on the
 * test's own thread until the worker is done. Others hold back or discard the queued request, or
 * call directly from the GUI thread. A counter in the maker reveals whether a dialog was ever
 * built.
 */
#include "platform/gui/dialog_builder.h"
#include "platform/gui/gui_thread.h"

#include "tests/gui/gui_test_helpers.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using orv::test::kWaitMs;
using orv::test::OnModal;
using orv::test::Worker;

constexpr int kNameEdit = 1001;

// The rows must fit the 120 by 45 dialog below: Cancel, the outermost button, ends at 60 + 50 =
// 110 across and 24 + 14 = 38 down.
constexpr orv::res::DialogItem kItems[] = {
    {"", kNameEdit, "EDIT", ES_AUTOHSCROLL | WS_BORDER | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 7, 7,
     100, 12},
    {"OK", IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 7, 24, 50, 14},
    {"Cancel", IDCANCEL, "BUTTON", BS_PUSHBUTTON | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 60, 24, 50,
     14},
};

constexpr orv::res::DialogTemplate kDialog{500,
                                           0,
                                           0,
                                           120,
                                           45,
                                           DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION,
                                           "Worker's dialog",
                                           8,
                                           "DejaVu Sans",
                                           kItems};

// The maker keeps only the pointer, so a counter passed in must outlive every request that may
// still run the maker. With null, nothing is counted.
orv::DialogMaker makeDialog(std::atomic<int>* made = nullptr) {
    return [made]() -> std::unique_ptr<QDialog> {
        if (made)
            ++*made;
        return orv::buildDialog(kDialog);
    };
}

TEST(GuiThreadTest, WorkerWaitsForTheModalDialogUntilTheStopFlagClosesIt) {
    std::atomic<bool> stop{false};
    Worker worker([&] { return orv::runModalOnGuiThread(makeDialog(), &stop); });
    // Created after the worker because the callback queries it. No dialog can be missed in
    // between, since none appears until this thread processes events.
    OnModal<orv::ResourceDialog> whenUp([&](orv::ResourceDialog& dialog) {
        // The dialog is modal on the GUI thread while the worker blocks behind it.
        EXPECT_TRUE(dialog.isModal());
        EXPECT_TRUE(dialog.isVisible());
        // Proves that the call really blocks its thread for as long as the dialog is up.
        EXPECT_FALSE(worker.finished());
        stop = true;
    });

    ASSERT_TRUE(worker.waitProcessingEvents());
    EXPECT_TRUE(whenUp.done());
    EXPECT_EQ(worker.result(), IDCANCEL);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(GuiThreadTest, WorkerGetsTheButtonAndWhatWasTyped) {
    QString typed;
    Worker worker([&] {
        return orv::runModalOnGuiThread(
            makeDialog(), orv::StopTest(), IDCANCEL, [&typed](QDialog& dialog, int) {
                // The edit is read here because the dialog is still alive; the worker regains
                // control only afterwards, so the test can read the string once the worker has
                // finished.
                typed = orv::dialogItem<QLineEdit>(&dialog, kNameEdit)->text();
            });
    });
    OnModal<orv::ResourceDialog> whenUp([](orv::ResourceDialog& dialog) {
        QTest::keyClicks(orv::dialogItem<QLineEdit>(&dialog, kNameEdit), "alice");
        QTest::mouseClick(orv::dialogItem<QPushButton>(&dialog, IDOK), Qt::LeftButton);
    });

    ASSERT_TRUE(worker.waitProcessingEvents());
    EXPECT_EQ(worker.result(), IDOK);
    EXPECT_EQ(typed, "alice");
}

// The GUI thread is busy (here: blocked waiting for the worker) and never
// starts the request; the stop flag must free the worker all the same, and
// the dialog must not appear later when the GUI thread gets to the request.
TEST(GuiThreadTest, RequestStoppedWhileQueuedReturnsWithoutTheGuiThread) {
    std::atomic<int> stop{0};
    std::atomic<int> made{0};
    // IDABORT differs from the IDCANCEL that other stopped calls return, so the test can tell that
    // the code passed in is the one handed back.
    Worker worker([&] { return orv::runModalOnGuiThread(makeDialog(&made), &stop, IDABORT); });
    std::thread stopper([&] {
        // Long enough for the request to be posted in any ordinary run; if it
        // is not yet, the worker still must return at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop = 1;
    });

    // Wait without processing events: the GUI thread does not get to the request.
    for (int i = 0; i < kWaitMs / 10 && !worker.finished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The outcome is saved so that the thread is joined before the assertion can leave the test;
    // destroying a joinable std::thread terminates the program.
    const bool returned = worker.finished();
    stopper.join();
    ASSERT_TRUE(returned) << "the worker still waits for a GUI thread that never came";
    EXPECT_EQ(worker.result(), IDABORT);

    // Now the GUI thread catches up with whatever is still queued. The counter staying at 0 shows
    // that the abandoned request no longer runs its maker.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(made, 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(GuiThreadTest, RequestTheApplicationDropsUnstartedFreesTheWorker) {
    std::atomic<int> made{0};
    Worker worker([&] { return orv::runModalOnGuiThread(makeDialog(&made)); });

    // Throw the posted request away unrun, as an application does at its end.
    for (int i = 0; i < kWaitMs / 10 && !worker.finished(); ++i) {
        // Repeated every 10 ms because the worker may post its request at any moment after it
        // starts; 20000 / 10 = 2000 rounds give it up to about 20 seconds.
        QCoreApplication::removePostedEvents(qApp, QEvent::MetaCall);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(worker.finished());
    // With no stop flag and no dialog, the dropped request counts as a failure, not as a cancel.
    EXPECT_EQ(worker.result(), -1);
    EXPECT_EQ(made, 0);
}

TEST(GuiThreadTest, OnTheGuiThreadTheDialogRunsAtOnce) {
    std::atomic<bool> stop{false};
    // Must exist before the call below, which does not return until the dialog closes; the timer
    // fires inside the dialog's own loop.
    OnModal<orv::ResourceDialog> whenUp([&](orv::ResourceDialog&) { stop = true; });
    EXPECT_EQ(orv::runModalOnGuiThread(makeDialog(), &stop), IDCANCEL);
    EXPECT_TRUE(whenUp.done());
}

TEST(GuiThreadTest, StopAlreadyGivenMakesNoDialog) {
    std::atomic<bool> stop{true};
    std::atomic<int> made{0};
    // The flag is checked ahead of the maker on both routes, first directly on the GUI thread and
    // then from a worker, so one counter covers both.
    EXPECT_EQ(orv::runModalOnGuiThread(makeDialog(&made), &stop), IDCANCEL);
    Worker worker([&] { return orv::runModalOnGuiThread(makeDialog(&made), &stop); });
    ASSERT_TRUE(worker.waitProcessingEvents());
    EXPECT_EQ(worker.result(), IDCANCEL);
    EXPECT_EQ(made, 0);
}

TEST(GuiThreadTest, NoDialogIsAFailure) {
    // A maker that yields null gives -1 on either thread, which callers can tell apart from
    // IDCANCEL.
    const orv::DialogMaker none = [] { return std::unique_ptr<QDialog>(); };
    EXPECT_EQ(orv::runModalOnGuiThread(none), -1);
    Worker worker([&] { return orv::runModalOnGuiThread(none); });
    ASSERT_TRUE(worker.waitProcessingEvents());
    EXPECT_EQ(worker.result(), -1);
}

TEST(GuiThreadTest, DialogThatDeletesItselfOnCloseIsNotDeletedTwice) {
    std::atomic<bool> stop{false};
    Worker worker([&] {
        return orv::runModalOnGuiThread(
            [] {
                std::unique_ptr<QDialog> dialog = orv::buildDialog(kDialog);
                // Qt deletes such a dialog itself when it closes, while the call also owns it
                // through the returned unique_ptr; only one of the two may free it.
                dialog->setAttribute(Qt::WA_DeleteOnClose);
                return dialog;
            },
            &stop);
    });
    OnModal<orv::ResourceDialog> whenUp([&](orv::ResourceDialog&) { stop = true; });
    ASSERT_TRUE(worker.waitProcessingEvents());
    EXPECT_TRUE(whenUp.done());
    EXPECT_EQ(worker.result(), IDCANCEL);
}

} // namespace
