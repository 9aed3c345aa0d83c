// The link monitor's prompts from several supplicants' threads: shown one at
// a time in the order asked, each answer reaching the thread that asked;
// closing one never closes another; an asker stopped while its prompt waits
// leaves the queue and the next prompt shows; and the application quitting
// with prompts waiting lets every asker go. Real dialog 141 and message boxes
// on the offscreen platform.
#include "monitor/controller.h"
#include "monitor/eap_md5_dlg.h"
#include "monitor/eap_prompts.h"
#include "monitor/link_monitor_resources.h"
#include "monitor/prompt_queue.h"
#include "platform/gui/dialog_builder.h"
#include "platform/win32/resources.h"
#include "platform/win32/win_ui.h"
#include "tests/gui/gui_test_helpers.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <thread>

namespace {

using orv::test::kWaitMs;

// One supplicant's thread asking for credentials, with its own stop flag.
class Asker {
public:
    Asker(LinkMonitorPrompts& prompts, std::string adapter)
        : m_adapter(std::move(adapter)), m_thread([this, &prompts] {
              prompts.askCredentials(m_answer, m_adapter.c_str(), &stop);
              m_done = true;
          }) {}
    ~Asker() {
        stop = 1; // a failing test ends with no thread left waiting
        m_thread.join();
    }

    bool done() const { return m_done; }
    const EapCredentials& answer() const { return m_answer; }

    std::atomic<int> stop{0};

private:
    std::string m_adapter;
    EapCredentials m_answer;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

int visibleDialogs() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        count += qobject_cast<QDialog*>(widget) && widget->isVisible() ? 1 : 0;
    return count;
}

class PromptQueueTest : public testing::Test {
protected:
    LinkMonitorPrompts prompts;
    orv::PromptQueue* queue = nullptr;
    LONG savedSlots = 0;

    void SetUp() override {
        orv::res::setProgramTable(&kLinkMonitorResources);
        installLinkMonitorPrompts();
        queue = orv::linkMonitorPrompts();
        ASSERT_NE(queue, nullptr);
        // Three adapters served: the titles name them.
        savedSlots = g_nActiveSlots.exchange(3);
    }
    void TearDown() override { g_nActiveSlots = savedSlots; }

    // Starts an asker once the ones before it are in the queue, so that the
    // order asked is known.
    std::unique_ptr<Asker> ask(const std::string& adapter) {
        const int before = queue->waiting();
        auto asker = std::make_unique<Asker>(prompts, adapter);
        EXPECT_TRUE(QTest::qWaitFor([&] { return queue->waiting() == before + 1; }, kWaitMs));
        return asker;
    }

    // The credentials dialog shown now, once there is one; it is the only one.
    QDialog* shownDialog() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return queue->shown() != nullptr; }, kWaitMs));
        EXPECT_EQ(visibleDialogs(), 1) << "more than one prompt up at once";
        return queue->shown();
    }

    static void answer(QDialog& dialog, const char* user, const char* password) {
        QTest::keyClicks(orv::dialogItem<QLineEdit>(&dialog, CEapMd5Dlg::kUserNameEdit), user);
        QTest::keyClicks(orv::dialogItem<QLineEdit>(&dialog, CEapMd5Dlg::kPasswordEdit), password);
        QTest::mouseClick(orv::dialogItem<QPushButton>(&dialog, IDOK), Qt::LeftButton);
    }
    static bool finishes(const Asker& asker) {
        return QTest::qWaitFor([&] { return asker.done(); }, kWaitMs);
    }
};

TEST_F(PromptQueueTest, ThreeAskersAreAnsweredInTheOrderAskedEachWithItsOwnAnswer) {
    const std::array<const char*, 3> adapters{"Adapter A", "Adapter B", "Adapter C"};
    std::array<std::unique_ptr<Asker>, 3> askers;
    for (int i = 0; i < 3; ++i)
        askers[i] = ask(adapters[i]);

    // The first: answered; the others still wait.
    QDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "EAP-MD5 Authentication - Adapter A");
    EXPECT_EQ(QApplication::activeModalWidget(), dialog) << "modal, as exec() would make it";
    answer(*dialog, "alice", "first");
    ASSERT_TRUE(finishes(*askers[0]));
    EXPECT_EQ(askers[0]->answer().userName, "alice");
    EXPECT_EQ(askers[0]->answer().password, "first");
    EXPECT_FALSE(askers[1]->done());
    EXPECT_FALSE(askers[2]->done());

    // The second: Cancel closes it alone; its asker gets nothing.
    dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "EAP-MD5 Authentication - Adapter B");
    QTest::keyClicks(orv::dialogItem<QLineEdit>(dialog, CEapMd5Dlg::kUserNameEdit), "bob");
    QTest::mouseClick(orv::dialogItem<QPushButton>(dialog, IDCANCEL), Qt::LeftButton);
    ASSERT_TRUE(finishes(*askers[1]));
    EXPECT_EQ(askers[1]->answer().userName, "");
    EXPECT_FALSE(askers[2]->done());

    // The third is shown and answered for its own asker.
    dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "EAP-MD5 Authentication - Adapter C");
    answer(*dialog, "carol", "third");
    ASSERT_TRUE(finishes(*askers[2]));
    EXPECT_EQ(askers[2]->answer().userName, "carol");
    EXPECT_EQ(askers[2]->answer().password, "third");
    EXPECT_EQ(queue->waiting(), 0);
    EXPECT_TRUE(QTest::qWaitFor([] { return visibleDialogs() == 0; }, kWaitMs));
}

TEST_F(PromptQueueTest, AStoppedAskerLeavesTheQueueAndTheNextPromptShows) {
    auto first = ask("Adapter A");
    auto second = ask("Adapter B");
    auto third = ask("Adapter C");
    QDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);

    // Stopped while its prompt waits: it returns at once, its dialog never made.
    second->stop = 1;
    ASSERT_TRUE(finishes(*second));
    EXPECT_EQ(second->answer().userName, "");
    EXPECT_EQ(queue->shown(), dialog);
    EXPECT_EQ(queue->waiting(), 2);

    // Stopped while its prompt is up: the dialog closes and the next one shows.
    first->stop = 1;
    ASSERT_TRUE(finishes(*first));
    EXPECT_EQ(first->answer().userName, "");
    dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "EAP-MD5 Authentication - Adapter C");
    answer(*dialog, "carol", "third");
    ASSERT_TRUE(finishes(*third));
    EXPECT_EQ(third->answer().userName, "carol");
}

TEST_F(PromptQueueTest, MessageBoxesWaitTheirTurnBehindADialog) {
    auto asker = ask("Adapter A");
    std::atomic<bool> boxShown{false};
    std::atomic<int> noStop{0};
    std::thread boxThread([&] {
        prompts.showMessage("Authentication Success", "EAP Message", "Adapter B", &noStop);
        boxShown = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue->waiting() == 2; }, kWaitMs));
    QDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(qobject_cast<QMessageBox*>(dialog), nullptr) << "the dialog asked first comes first";
    answer(*dialog, "alice", "first");
    ASSERT_TRUE(finishes(*asker));

    auto* box = qobject_cast<QMessageBox*>(shownDialog());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "EAP Message - Adapter B");
    EXPECT_EQ(box->text(), "Authentication Success");
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxShown.load(); }, kWaitMs));
    boxThread.join();
}

TEST_F(PromptQueueTest, WithOneAdapterServedTheTitlesAreThePlainCaptions) {
    g_nActiveSlots = 1;
    auto asker = ask("Adapter A");
    QDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "EAP-MD5 Authentication");
    answer(*dialog, "alice", "first");
    ASSERT_TRUE(finishes(*asker));
}

// The application's own loop, quit while one prompt is up and two wait: every
// asker gets its Cancel, and so does one that asks afterwards.
TEST_F(PromptQueueTest, QuittingWithPromptsWaitingLetsEveryAskerGo) {
    orv::PromptQueue own; // what the application owns, on its thread
    std::array<std::atomic<int>, 4> results{};
    std::array<std::thread, 3> askers;
    std::atomic<int> noStop{0};
    for (int i = 0; i < 3; ++i) {
        results[i] = 0;
        askers[i] = std::thread([&, i] {
            results[i] = own.ask(
                [] { return std::unique_ptr<QDialog>(orv::loadDialog(CEapMd5Dlg::kDialogId)); },
                &noStop);
        });
    }
    QTimer quitter;
    QObject::connect(&quitter, &QTimer::timeout, &quitter, [&] {
        if (own.waiting() == 3 && own.shown())
            QCoreApplication::quit();
    });
    quitter.start(10);
    QTimer bound; // a hang fails the test instead of blocking it
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &bound, [] {
        ADD_FAILURE() << "the prompts never came up";
        QCoreApplication::quit();
    });
    bound.start(kWaitMs);
    QApplication::exec();
    quitter.stop();
    bound.stop();
    for (std::thread& asker : askers)
        asker.join(); // no asker is left waiting
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(results[i], IDCANCEL) << i;
    EXPECT_EQ(own.waiting(), 0);
    EXPECT_EQ(own.shown(), nullptr);
    EXPECT_EQ(own.ask([] { return std::make_unique<QDialog>(); }, &noStop), IDCANCEL)
        << "after the quit nothing is shown";
    EXPECT_EQ(queue->ask([] { return std::make_unique<QDialog>(); }, &noStop), IDCANCEL)
        << "the link monitor's queue closes with the application as well";
    delete queue; // the tests after this one get a new one
}

} // namespace
