// The EAP-MD5 credentials dialog (dialog 141 of the link monitor) as a user
// meets it: shown for a worker thread, topmost, answered through Qt Test, and
// closed by the supplicant's stop flag; and a supplicant stopped while it is up.
#include "monitor/eap_md5_dlg.h"
#include "monitor/eap_prompts.h"
#include "monitor/link_monitor_resources.h"
#include "platform/gui/dialog_builder.h"
#include "platform/win32/win_ui.h"
#include "supplicant/supplicant.h"
#include "tests/gui/gui_test_helpers.h"
#include "tests/unit/supplicant_fakes.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <future>

namespace {

using orv::test::OnModal;
using orv::test::Worker;

// Each test starts with the resource table and the prompts in place, because SetUp runs before the
// test body opens a dialog or starts a supplicant.
class EapMd5Dialog : public testing::Test {
protected:
    void SetUp() override {
        orv::res::setProgramTable(&kLinkMonitorResources);
        installLinkMonitorPrompts(); // as the link monitor's view does
    }
};

// The tests below type the user name into 1001, the password into 1002 and the domain into 1003.
QLineEdit* edit(QDialog& dialog, int id) {
    return orv::dialogItem<QLineEdit>(&dialog, id);
}

TEST_F(EapMd5Dialog, OkReturnsTheTypedTexts) {
    std::atomic<int> cancel{0};
    CEapMd5Dlg dlg(&cancel);
    QString caption;
    bool topmost = false;
    bool masked = false;
    // Declared before the worker, so that on an early exit the worker is destroyed first and
    // closes the dialog while this callback and the locals it writes still exist.
    OnModal<QDialog> answer([&](QDialog& dialog) {
        caption = dialog.windowTitle();
        topmost = dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        masked = edit(dialog, 1002)->echoMode() == QLineEdit::Password;
        QTest::keyClicks(edit(dialog, 1001), "alice");
        // The inner space shows that the password comes back exactly as typed.
        QTest::keyClicks(edit(dialog, 1002), "pa ss");
        QTest::keyClicks(edit(dialog, 1003), "LAB");
        QTest::mouseClick(orv::dialogItem<QPushButton>(&dialog, IDOK), Qt::LeftButton);
    });
    // DoModal blocks the worker, while this thread has to process events for the dialog to run at
    // all.
    Worker worker([&] { return dlg.DoModal(); });
    // This has to succeed before result() is called, since result() blocks without processing
    // events.
    ASSERT_TRUE(worker.waitProcessingEvents());
    EXPECT_EQ(worker.result(), IDOK);
    EXPECT_EQ(caption, "EAP-MD5 Authentication");
    EXPECT_TRUE(topmost);
    EXPECT_TRUE(masked);
    EXPECT_EQ(dlg.m_strUserName, "alice");
    EXPECT_EQ(dlg.m_strPassword, "pa ss");
    EXPECT_EQ(dlg.m_strDomain, "LAB");
}

// A name is typed first, so an empty m_strUserName proves that Cancel discards the text rather
// than that there was none.
TEST_F(EapMd5Dialog, CancelLeavesTheStringsEmpty) {
    std::atomic<int> cancel{0};
    CEapMd5Dlg dlg(&cancel);
    OnModal<QDialog> answer([&](QDialog& dialog) {
        QTest::keyClicks(edit(dialog, 1001), "alice");
        QTest::mouseClick(orv::dialogItem<QPushButton>(&dialog, IDCANCEL), Qt::LeftButton);
    });
    Worker worker([&] { return dlg.DoModal(); });
    ASSERT_TRUE(worker.waitProcessingEvents());
    EXPECT_EQ(worker.result(), IDCANCEL);
    EXPECT_EQ(dlg.m_strUserName, "");
    EXPECT_EQ(dlg.m_strPassword, "");
    EXPECT_EQ(dlg.m_strDomain, "");
}

TEST_F(EapMd5Dialog, CancelFlagClosesIt) {
    std::atomic<int> cancel{0};
    CEapMd5Dlg dlg(&cancel);
    OnModal<QDialog> typeThenStop([&](QDialog& dialog) {
        QTest::keyClicks(edit(dialog, 1001), "alice");
        // No button is clicked, so IDCANCEL can only come from the flag.
        cancel = 1;
    });
    Worker worker([&] { return dlg.DoModal(); });
    ASSERT_TRUE(worker.waitProcessingEvents());
    EXPECT_TRUE(typeThenStop.done());
    EXPECT_EQ(worker.result(), IDCANCEL);
    EXPECT_EQ(dlg.m_strUserName, "");
}

// A supplicant on the stand-in adapter, its dialog up for an Identity request:
// cleanup_eapol ends both threads.
TEST_F(EapMd5Dialog, CleanupEndsBothThreadsWithTheDialogUp) {
    // The supplicant keeps working with this adapter, so the adapter is declared first and
    // destroyed last.
    orv::test::FakeAdapter adapter;
    auto supplicant = std::make_unique<CSupplicant>(&adapter);
    ASSERT_EQ(supplicant->init_eapol("OV_Carrie", nullptr, 4), 0);
    // One frame goes out before any request arrives; the final count of 1 is measured against it.
    ASSERT_TRUE(adapter.waitSent(1));
    orv::test::Bytes identity(6, 0);
    identity.insert(identity.end(), adapter.bssid, adapter.bssid + 6);
    // EtherType 0x888E, then an EAPOL header (version 1, type 0, length 5) and a five-byte EAP
    // request: code 1, identifier 1, length 5, type 1 for Identity.
    identity.insert(identity.end(), {0x88, 0x8E, 1, 0, 0, 5, 1, 1, 0, 5, 1});
    // The test gets control back only when the dialog closes: stop from a timer.
    std::future<int> stopped;
    bool dialogWasUp = false;
    OnModal<QDialog> stopWhileUp([&](QDialog&) {
        dialogWasUp = true;
        // Running on another thread leaves the GUI thread free to keep the dialog's loop going
        // during the cleanup.
        stopped = std::async(std::launch::async, [&] { return supplicant->cleanup_eapol(); });
    });
    adapter.deliver(identity);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The future is invalid until the callback assigns it, and wait_for needs a valid one,
            // so valid() is tested first.
            return stopped.valid() &&
                   stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        },
        orv::test::kWaitMs));
    EXPECT_TRUE(dialogWasUp);
    EXPECT_EQ(stopped.get(), 1);
    EXPECT_FALSE(supplicant->authThread.joinable());
    EXPECT_FALSE(supplicant->timerThread.joinable());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(adapter.sentFrames().size(), 1u) << "no Identity response went out";
}

} // namespace
