// The password of the EAP-MD5 credentials dialog leaves no copy behind: the
// edit's text, which every QString taken from it shares, is zeroed where it
// lies before the dialog goes, whether the user pressed OK or Cancel.
#include "monitor/eap_md5_dlg.h"
#include "monitor/eap_prompts.h"
#include "monitor/link_monitor_resources.h"
#include "platform/gui/dialog_builder.h"
#include "platform/win32/win_ui.h"
#include "tests/gui/gui_test_helpers.h"
#include "tests/support/named_rows.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <ostream>

namespace {

using orv::test::OnModal;
using orv::test::Worker;

using orv::test::PrintTo; // table rows print as their names

struct CloseCase {
    const char* name;
    int button;
    const char* kept; // what the dialog object holds afterwards
};

const CloseCase kCloseCases[] = {
    {"Ok", IDOK, "pa ss"},
    {"Cancel", IDCANCEL, ""},
};

class EapMd5Password : public testing::TestWithParam<CloseCase> {
protected:
    void SetUp() override {
        orv::res::setProgramTable(&kLinkMonitorResources);
        installLinkMonitorPrompts(); // as the link monitor's view does
    }
};

TEST_P(EapMd5Password, EditsTextIsZeroedInPlaceAndCleared) {
    const CloseCase& c = GetParam();
    std::atomic<int> cancel{0};
    CEapMd5Dlg dlg(&cancel);
    QString shared; // a copy taken from the edit: it shares the edit's buffer
    QString lastShown = QStringLiteral("never changed"); // the edit's text as it last changed
    OnModal<QDialog> answer([&](QDialog& dialog) {
        auto* password = orv::dialogItem<QLineEdit>(&dialog, CEapMd5Dlg::kPasswordEdit);
        QTest::keyClicks(password, "pa ss");
        shared = password->text();
        QObject::connect(password, &QLineEdit::textChanged,
                         [&](const QString& text) { lastShown = text; });
        QTest::mouseClick(orv::dialogItem<QPushButton>(&dialog, c.button), Qt::LeftButton);
    });
    Worker worker([&] { return dlg.DoModal(); });
    ASSERT_TRUE(worker.waitProcessingEvents());
    EXPECT_EQ(worker.result(), c.button);
    EXPECT_EQ(dlg.m_strPassword, c.kept);
    ASSERT_EQ(shared.size(), 5);
    EXPECT_EQ(shared, QString(5, QChar(0))) << "the password's characters are still there";
    EXPECT_TRUE(lastShown.isEmpty()) << "the edit was not cleared";
}

INSTANTIATE_TEST_SUITE_P(EapMd5Password, EapMd5Password, testing::ValuesIn(kCloseCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
