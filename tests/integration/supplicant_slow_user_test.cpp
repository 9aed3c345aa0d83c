// A person who takes their time: the credentials dialog stays up for 10 or 30
// seconds while hostapd resends its Identity request. The user is asked
// once, and the port is authorized: the queued retransmissions get the same
// Response again, and the seconds spent typing do not expire the
// supplicant's timers behind the answer.
#include "supplicant/supplicant.h"
#include "tests/integration/supplicant_on_veth.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

class SlowUserAgainstHostapd : public orv::test::SupplicantOnVeth,
                               public testing::WithParamInterface<int> {
protected:
    QTimer slowAnswerer;
    QElapsedTimer dialogUp;
    int dialogsShown = 0;

    void SetUp() override {
        SupplicantOnVeth::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        answerer.stop(); // the fixture answers at once; this user does not
        QObject::connect(&slowAnswerer, &QTimer::timeout, &slowAnswerer, [this] { answerSlowly(); });
        slowAnswerer.start(20);
    }

    void TearDown() override {
        slowAnswerer.stop();
        answerer.start(2); // whatever is still up when the context stops
        SupplicantOnVeth::TearDown();
    }

    // Boxes are closed at once; each credentials dialog is counted when it
    // comes up and answered once it has been up for the user's time.
    void answerSlowly() {
        QWidget* modal = QApplication::activeModalWidget();
        if (qobject_cast<QMessageBox*>(modal)) {
            answerModal();
            return;
        }
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (!dialog || !orv::dialogItem<QLineEdit>(dialog, 1001) ||
            dialog->property("answered").toBool())
            return;
        if (!dialog->property("seen").toBool()) {
            dialog->setProperty("seen", true);
            ++dialogsShown;
            dialogUp.start();
        }
        if (dialogUp.elapsed() >= GetParam() * 1000LL)
            answerModal();
    }

    bool authenticated() const {
        return supplicant->paeState == PaeState::Authenticated && supplicant->suppStatus == 1;
    }
    std::string logTail() const {
        const std::string log = hostapd->log();
        return log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
    }
};

TEST_P(SlowUserAgainstHostapd, OneDialogAndAuthorized) {
    startSupplicant();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogsShown == 1; }, orv::test::kWaitMs));
    // The user's time, then the authenticator's own bound.
    ASSERT_TRUE(QTest::qWaitFor([&] { return authenticated(); },
                                GetParam() * 1000 + orv::test::kWaitMs))
        << logTail();
    EXPECT_TRUE(waitFor([&] { return hostapd->authorized(stationText()); }))
        << hostapd->command("sta " + stationText());
    // Whatever queued up behind the dialog has been answered by now; none of
    // it may have brought the dialog back or restarted the exchange.
    QTest::qWait(3000);
    EXPECT_EQ(dialogsShown, 1);
    EXPECT_EQ(dialogsAnswered, 1);
    EXPECT_EQ(boxes, (std::vector<std::string>{"EAP Message: Authentication Success"}));
    EXPECT_TRUE(authenticated());
    EXPECT_TRUE(hostapd->authorized(stationText())) << logTail();
}

INSTANTIATE_TEST_SUITE_P(AnswerAfter, SlowUserAgainstHostapd, testing::Values(10, 30),
                         [](const auto& info) { return std::to_string(info.param) + "s"; });

} // namespace
