// The Config page (dialog 137) on the offscreen platform against OrvLib's
// virtual adapter in the test's own machine root, with the office scenario in
// range: initialisation, the survey on its worker (Refresh refused while one
// runs, Configure idle during "Wait for searching...", the page or the window
// closed during a slow scan), the tooltip and its ten seconds, every message,
// and the profile rules with the properties dialog driven as a user would.
#include "cfgutil/cfgutil_resources.h"
#include "cfgutil/dialogs/network_properties_template.h"
#include "cfgutil/main_frame.h"
#include "cfgutil/pages/config_page.h"
#include "cfgutil/pages/survey_text.h"
#include "cfgutil/profiles/profile_store.h"
#include "cfgutil/profiles/wep_key.h"
#include "orvlib/OrvLib.h"
#include "orvlib/virtual_adapter.h"
#include "platform/gui/dialog_builder.h"
#include "platform/win32/registry.h"
#include "platform/win32/resources.h"
#include "tools/device_install.h"

#include "tests/gui/gui_test_helpers.h"
#include "tests/support/loopback_adapter.h"
#include "tests/support/temp_root.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolTip>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <dirent.h>

#include <array>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using orv::test::kWaitMs;
using orv::test::OnModal;
using namespace config_page;

// ---- Helpers ------------------------------------------------------------------

WirelessProfile makeProfile(const std::string& ssid, std::uint16_t flags = kProfileInfrastructure) {
    // The flags parameter defaults to infrastructure alone, so a profile made from just a name is
    // neither the default nor ad hoc, and has no WEP bit. A test that needs a default has to add
    // kProfileDefault itself; passing 0 gives an ad hoc profile, since that is the infrastructure
    // bit left out.
    WirelessProfile profile;
    profile.SetSsid(ssid);
    profile.flags = flags;
    return profile;
}

// The stored profiles as "SSID" with a "*" after the default.
std::vector<std::string> stored() {
    // The table is sized for the full capacity because LoadProfiles fills a caller's array and
    // returns how many entries it used. Just the first count entries are read; the rest are still
    // value-initialised and would show up as empty names.
    std::array<WirelessProfile, kProfileCapacity> table{};
    const int count = LoadProfiles(table);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        const WirelessProfile& p = table[static_cast<std::size_t>(i)];
        names.push_back(std::string(p.Ssid()) + ((p.flags & kProfileDefault) ? "*" : ""));
    }
    return names;
}

// Same notation as stored(), but taken from the page's own copy instead of the store. Tests
// compare the two after a change: a page that wrote the store and forgot its copy, or the other
// way round, fails there even when each list looks plausible by itself.
std::vector<std::string> shown(const CConfigPage& page) {
    std::vector<std::string> names;
    for (const WirelessProfile& p : page.Profiles())
        names.push_back(std::string(p.Ssid()) + ((p.flags & kProfileDefault) ? "*" : ""));
    return names;
}

QStringList texts(const QTreeWidget* list) {
    QStringList all;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        all << list->topLevelItem(i)->text(0);
    return all;
}

// Reads the entries in box order, so one comparison covers count, order and spelling. The current
// index is not part of it and is checked separately.
QStringList texts(const QComboBox* box) {
    QStringList all;
    for (int i = 0; i < box->count(); ++i)
        all << box->itemText(i);
    return all;
}

// The SSID the adapter was last told to join ("ANY" out of the box).
std::string appliedSsid() {
    // Asks the adapter and not the page, so a test sees what really reached the driver side. With
    // no adapter present the marker text is returned, which equals no expected SSID and so turns
    // up readably in the failure output.
    auto adapter = orv::vadapter::VirtualAdapter::firstPresent();
    return adapter ? adapter->settings().ssid : std::string("<no adapter>");
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. For the same reason a
// failure here ends just this helper: it is recorded, and the calling test goes on. The same holds
// for click, selectRow, openPage and waitSurvey.
void setScanDwell(int ms) {
    auto adapter = orv::vadapter::VirtualAdapter::firstPresent();
    ASSERT_TRUE(adapter);
    adapter->changeSettings([ms](orv::vadapter::Settings& settings) { settings.scanDwellMs = ms; });
}

// The process's threads, less the workers of Qt's global thread pool: Qt
// starts and ends those by itself (image conversions, under load more of them).
int threadCount() {
    int count = 0;
    // Linux lists one directory per thread under /proc/self/task. If it can't be opened the count
    // stays 0, and a before-and-after comparison would then hold without proving anything.
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            // The kernel keeps 15 characters of a thread's name. "Thread (pooled)" is exactly 15,
            // so the full string can be compared; a longer name would arrive cut off and never
            // match.
            if (name != "Thread (pooled)")
                ++count;
        }
        closedir(tasks);
    }
    return count;
}

// Presses the real button with the mouse, so the page's own signal wiring is tested too. When the
// press opens a modal box, the call returns after that box is closed, so the OnModal answer has to
// be set up before click is called.
void click(const CConfigPage& page, int id) {
    auto* button = orv::dialogItem<QPushButton>(page.Dialog(), id);
    ASSERT_NE(button, nullptr) << "button " << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

// Selects a row with the mouse, as a user does.
void selectRow(QTreeWidget* list, int row) {
    // topLevelItem gives null for an index out of range, so a -1 from rowOf stops here with the
    // row number in the message instead of crashing further down.
    QTreeWidgetItem* item = list->topLevelItem(row);
    ASSERT_NE(item, nullptr) << "row " << row;
    // visualItemRect is in viewport coordinates, and a row scrolled out of sight lies outside the
    // viewport, where the click would miss it. Hence the scroll first, and the click on the
    // viewport, which is the widget that receives the mouse in a Qt item view.
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    ASSERT_EQ(list->selectedItems(), QList<QTreeWidgetItem*>{item});
}

// The comparison is exact and takes case into account, and the first match wins. The result may go
// straight into selectRow, which reports a -1.
int rowOf(const QTreeWidget* list, const QString& text) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == text)
            return i;
    return -1;
}

// A double click on a row, or on the empty part of the list below the rows.
void doubleClick(QTreeWidget* list, int row) {
    // The starting point is 5 pixels from the left and 2 above the bottom edge, and is kept for a
    // negative row. It is empty space just as long as the rows don't fill the list, so this form
    // suits short lists.
    QPoint at(5, list->viewport()->height() - 2);
    if (row >= 0) {
        list->scrollToItem(list->topLevelItem(row));
        at = list->visualItemRect(list->topLevelItem(row)).center();
    }
    // The page handles a double click through the event queue, so its dialog or message may not
    // have appeared when this returns. Callers wait for the seen flag or run the events before
    // they check anything.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

// What noteBox saw. The seen flag starts false and tells "no box came up" apart from a box with
// empty text; a fresh object is needed for each expected box, since nothing resets it.
struct SeenBox {
    bool seen = false;
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Notes the box and answers it with OK.
std::function<void(QMessageBox&)> noteBox(SeenBox& seen) {
    // The box is captured by reference, so the SeenBox must outlive the OnModal that holds this
    // function; the tests declare it first. All fields are copied before OK is clicked, because
    // the click ends the box.
    return [&seen](QMessageBox& box) {
        seen.seen = true;
        seen.text = box.text();
        seen.caption = box.windowTitle();
        seen.icon = box.icon();
        box.button(QMessageBox::Ok)->click();
    };
}

// What the properties dialog showed, and what the user does in it.
struct SeenDialog {
    // The state of the dialog as it opened, before the simulated user touches it. This is what
    // shows whether the page filled in the right SSID, WEP and ad hoc values.
    bool seen = false;
    QString ssid;
    bool ssidEditable = false;
    bool wep = false;
    bool adHoc = false;
};

struct UserInput {
    // An absent value leaves the field as the dialog presented it, while an empty string clears
    // it. Ssid("") therefore means a user who presses OK with no SSID, which is a different case
    // from never calling Ssid.
    std::optional<QString> ssid;
    std::optional<bool> adHoc;
    QString key; // typed twice when not empty
    bool ok = true;

    // The setters return the object itself, so one expression describes a user, as in
    // UserInput().Ssid("Lab").Cancel(). The reference points into a temporary that dies with the
    // full expression; the result has to be copied, not kept by reference.
    UserInput& Ssid(const QString& text) {
        ssid = text;
        return *this;
    }
    UserInput& AdHoc(bool checked) {
        adHoc = checked;
        return *this;
    }
    UserInput& Key(const QString& text) {
        key = text;
        return *this;
    }
    UserInput& Cancel() {
        ok = false;
        return *this;
    }
};

std::function<void(orv::ResourceDialog&)> answerProperties(SeenDialog& seen, UserInput input) {
    using namespace network_properties;
    // The input is captured by value because it usually comes from a temporary that is gone before
    // the dialog opens. The SeenDialog is captured by reference and has to live longer than the
    // OnModal using it.
    return [&seen, input](orv::ResourceDialog& dialog) {
        auto* ssid = orv::dialogItem<QLineEdit>(&dialog, kSsidEdit);
        auto* wep = orv::dialogItem<QCheckBox>(&dialog, kWepCheck);
        auto* adHoc = orv::dialogItem<QCheckBox>(&dialog, kAdHocCheck);
        seen.seen = true;
        // The starting state is recorded before any typing; further down the same controls would
        // show the user's input instead.
        seen.ssid = ssid->text();
        seen.ssidEditable = ssid->isEnabled();
        seen.wep = wep->isChecked();
        seen.adHoc = adHoc->isChecked();
        if (input.ssid) {
            // Typing goes in at the cursor, so the old text is removed first. Key events are used
            // instead of setText so that the edit's own limits and change handling take part.
            ssid->clear();
            QTest::keyClicks(ssid, *input.ssid);
        }
        // A click toggles the box, so it is made just when the state differs from the one wanted.
        // Asking for ad hoc on a profile that is ad hoc already must not switch it off.
        if (input.adHoc && adHoc->isChecked() != *input.adHoc)
            adHoc->click();
        if (!input.key.isEmpty()) {
            QTest::keyClicks(orv::dialogItem<QLineEdit>(&dialog, kKeyEdit), input.key);
            QTest::keyClicks(orv::dialogItem<QLineEdit>(&dialog, kConfirmEdit), input.key);
        }
        // This ends the dialog, so it comes last. The caller's click on Configure or Add then goes
        // on with the result, and OK or Cancel is decided by the input's ok flag.
        orv::dialogItem<QPushButton>(&dialog, input.ok ? IDOK : IDCANCEL)->click();
    };
}

class ConfigPageTest : public testing::Test {
protected:
    // Declared first and so destroyed last: the machine root is still there while the window and
    // page go away. Each test gets its own root, so no stored profile carries over to the next
    // one.
    orv::test::TempRoot root;
    std::unique_ptr<QWidget> host; // stands for the main window
    // The box and the page are borrowed pointers into the window tree owned by host. They are
    // valid between openPage and closePage, and null outside.
    QComboBox* box = nullptr;
    CConfigPage* page = nullptr;

    // The order matters: the adapter has to be installed before a scenario is loaded for it and
    // before OV_Initialize, and setScanDwell needs it present. The page is not opened here,
    // because many tests must first fill the store or change the scenario that the page reads on
    // opening.
    void SetUp() override {
        orv::res::setProgramTable(&CfgUtilResources());
        ASSERT_TRUE(orv::test::installOnLoopback());
        ASSERT_TRUE(orv::devinstall::loadScenarioFile(ORV_SOURCE_DIR "/scenarios/office.reg"));
        ASSERT_TRUE(OV_Initialize(1));
        setScanDwell(0); // the shortest scan the adapter makes
    }

    // GoogleTest calls this even when SetUp or the test failed, so it has to cope with a page that
    // was never opened; resetting an empty host does nothing. The page goes before OV_Stop, so its
    // survey worker has ended by the time the library is stopped.
    void TearDown() override {
        closePage();
        OV_Stop();
    }

    // Opening also loads the profiles and starts the first survey, so whatever the page should
    // find has to be in place before this call. Tests that open a page again call closePage first,
    // which keeps box and page from pointing into a destroyed window.
    void openPage(ScreenScale scale = {}) {
        host = std::make_unique<QWidget>();
        host->setGeometry(100, 100, 346, 440);
        box = new QComboBox(host.get());
        box->setGeometry(195, 6, 117, box->sizeHint().height());
        auto* container = new QWidget(host.get());
        container->setGeometry(71, 37, 266, 298);
        // The box is handed in from outside because it sits beside the page's container in the
        // window, as it does in the main frame. Of must find the same page again from the
        // container; the main window tests rely on that lookup.
        page = CConfigPage::Create(container, box, scale);
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(CConfigPage::Of(container), page);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get(), kWaitMs));
    }

    // The pointers are cleared before the window is destroyed, so nothing can reach the page
    // through the fixture afterwards. Destroying the window blocks until a running survey has
    // ended, which the slow survey test measures.
    void closePage() {
        page = nullptr;
        box = nullptr;
        host.reset();
    }

    // Waits with the event loop running, because the worker's results reach the page as posted
    // events. Both conditions are checked: the page has stopped waiting, and no worker is left
    // running behind it.
    void waitSurvey() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !page->Waiting(); }, kWaitMs));
        ASSERT_FALSE(CConfigPage::SurveyRunning());
    }

    void openAfterSurvey() {
        openPage();
        waitSurvey();
    }

    QTreeWidget* networks() const { return page->NetworkList(); }
    QTreeWidget* profiles() const { return page->ProfileList(); }
};

// ---- Initialisation and the template -------------------------------------------

TEST_F(ConfigPageTest, TheTemplateHasEveryControl) {
    // Checks are made without waiting for the survey, since none of them depends on its result.
    // The dialog has to be a child at 0,0 of the container and not a window of its own, or it
    // would float free of the frame.
    openPage();
    const orv::ResourceDialog* dialog = page->Dialog();
    EXPECT_FALSE(dialog->isWindow());
    EXPECT_EQ(dialog->pos(), QPoint(0, 0));
    struct Control {
        int id;
        const char* text;
    };
    const Control buttons[] = {{kConfigure, "Configure"},
                               {kRefresh, "Refresh"},
                               {kAdd, "Add"},
                               {kRemove, "Remove"},
                               {kSetDefault, "Set Default"}};
    for (const Control& c : buttons) {
        auto* button = orv::dialogItem<QPushButton>(dialog, c.id);
        ASSERT_NE(button, nullptr) << c.id;
        EXPECT_EQ(button->text(), c.text);
    }
    EXPECT_EQ(orv::dialogItem<QGroupBox>(dialog, kNetworksGroup)->title(),
              "Available Wireless Network(s)");
    EXPECT_EQ(orv::dialogItem<QGroupBox>(dialog, kProfilesGroup)->title(), "Available Profile(s)");
    EXPECT_EQ(orv::dialogItem<QLabel>(dialog, kNetworksHint)->text(),
              "To connect to an available network, click Configure.");
    EXPECT_EQ(orv::dialogItem<QLabel>(dialog, kProfilesHint)->text(),
              "Double click to edit selected profile.");
    for (QTreeWidget* list : {networks(), profiles()}) {
        EXPECT_TRUE(list->isHeaderHidden());
        EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
        EXPECT_EQ(list->columnCount(), 1);
        EXPECT_EQ(list->headerItem()->text(0), "BSSID");
        // The single column leaves 22 pixels of the list's width free. The header text is checked
        // although the header is hidden, because it still comes from the page's setup.
        EXPECT_EQ(list->columnWidth(0), list->width() - 22);
        EXPECT_EQ(list->iconSize(), QSize(16, 16));
    }
    // The lists keep their places: the network list above the profile list.
    EXPECT_LT(networks()->geometry().bottom(), profiles()->geometry().top());
    EXPECT_GT(profiles()->width(), networks()->width());
}

TEST_F(ConfigPageTest, ProfilesLoadInOrderAndTheDefaultIsSelectedInTheBox) {
    // The default is stored second on purpose: a box that just showed its first entry would pass
    // with the default at 0. Home has flags 0, so it also covers the ad hoc image.
    ASSERT_TRUE(SaveProfiles(std::vector{
        makeProfile("Home", 0), makeProfile("Office", kProfileInfrastructure | kProfileDefault),
        makeProfile("Cafe")}));
    openPage();
    EXPECT_EQ(texts(profiles()), (QStringList{"Home", "Office", "Cafe"}));
    EXPECT_EQ(texts(box), (QStringList{"Home", "Office", "Cafe"}));
    EXPECT_EQ(box->currentIndex(), 1);
    // The station image for ad hoc, the access point for infrastructure.
    EXPECT_EQ(profiles()->topLevelItem(0)->icon(0).cacheKey(), page->Image(0).cacheKey());
    // cacheKey identifies the pixmap data, which copies share. Equal keys mean the row shows the
    // page's own image, without comparing pixels.
    EXPECT_EQ(profiles()->topLevelItem(1)->icon(0).cacheKey(), page->Image(1).cacheKey());
    EXPECT_TRUE(page->Image(2).isNull());
    // Nothing is applied by loading.
    EXPECT_EQ(appliedSsid(), "ANY");
}

// The index -1 is Qt's "no current entry". Qt selects the first item when entries are added to an
// empty box, so showing none takes a deliberate step by the page; without it, Home would look like
// the default.
TEST_F(ConfigPageTest, WithoutADefaultTheBoxShowsNoEntry) {
    ASSERT_TRUE(SaveProfiles(std::vector{makeProfile("Home"), makeProfile("Cafe")}));
    openPage();
    EXPECT_EQ(box->count(), 2);
    EXPECT_EQ(box->currentIndex(), -1);
}

TEST_F(ConfigPageTest, TheSurveyShowsWaitThenTheNetworksInOrder) {
    openPage();
    EXPECT_TRUE(CConfigPage::SurveyRunning());
    EXPECT_TRUE(page->Waiting());
    // While a survey runs the list holds one placeholder row without an icon. That row can be
    // clicked and selected but stands for no network, so row numbers must not be used as indexes
    // into Networks() while Waiting() is true.
    EXPECT_EQ(texts(networks()), QStringList{kWaitForSearching});
    EXPECT_TRUE(networks()->topLevelItem(0)->icon(0).isNull());
    EXPECT_EQ(page->SurveysStarted(), 1);

    waitSurvey();
    // Once the survey is over, row i of the list and entry i of Networks() belong together. The
    // page's selection handling, the tooltip test and this loop all depend on that match.
    const std::vector<SurveyNetwork>& found = page->Networks();
    ASSERT_EQ(found.size(), 7u); // the office scenario
    ASSERT_EQ(networks()->topLevelItemCount(), 7);
    for (int i = 0; i < 7; ++i) {
        const SurveyNetwork& network = found[static_cast<std::size_t>(i)];
        EXPECT_EQ(networks()->topLevelItem(i)->text(0).toStdString(), network.ssid);
        EXPECT_EQ(networks()->topLevelItem(i)->icon(0).cacheKey(),
                  page->Image(network.networkType).cacheKey());
        if (i > 0) { // the scan hears the channels in order
            // Not strictly rising, because several networks may share a channel. Comparing with
            // "less than" would fail on such a pair.
            EXPECT_LE(found[static_cast<std::size_t>(i - 1)].channel, network.channel);
        }
    }
    EXPECT_TRUE(networks()->selectedItems().isEmpty());
}

TEST_F(ConfigPageTest, ASurveyThatFindsNothingLeavesTheListEmpty) {
    // The scenario has to be cleared before the page opens, since opening starts the survey. An
    // empty result must also remove the placeholder row, which is why the count is 0 and not 1.
    ASSERT_TRUE(orv::devinstall::clearScenario());
    openAfterSurvey();
    EXPECT_EQ(networks()->topLevelItemCount(), 0);
    EXPECT_TRUE(page->Networks().empty());
    // Configure then has nothing to configure.
    SeenBox seen;
    OnModal<QMessageBox> answer(noteBox(seen));
    click(*page, kConfigure);
    EXPECT_EQ(seen.text, kNoNetworkSelected);
}

// ---- One survey at a time --------------------------------------------------------

TEST_F(ConfigPageTest, RefreshDuringASurveyStartsNone) {
    openPage();
    ASSERT_TRUE(CConfigPage::SurveyRunning());
    // Opening the page has started survey number 1. Two further presses must leave the count at 1
    // and the placeholder in place, so a refused Refresh is dropped and not queued for later: the
    // count is still 1 after the survey ends.
    click(*page, kRefresh);
    click(*page, kRefresh);
    EXPECT_EQ(page->SurveysStarted(), 1);
    EXPECT_EQ(texts(networks()), QStringList{kWaitForSearching});

    waitSurvey();
    EXPECT_EQ(page->SurveysStarted(), 1);
    EXPECT_EQ(networks()->topLevelItemCount(), 7);

    // Once it is over, Refresh starts the next one.
    click(*page, kRefresh);
    EXPECT_EQ(page->SurveysStarted(), 2);
    EXPECT_TRUE(page->Waiting());
    waitSurvey();
    EXPECT_EQ(networks()->topLevelItemCount(), 7);
}

TEST_F(ConfigPageTest, ConfigureWhileWaitingForTheSurveyDoesNothing) {
    openPage();
    ASSERT_TRUE(page->Waiting());
    // A row is really selected here, so the page can't fall back on its "nothing selected"
    // message. It has to notice by itself that the selection is the placeholder.
    selectRow(networks(), 0); // the "Wait for searching..." line
    bool modalSeen = false;
    // Matches message boxes as well as the properties dialog, since both are QDialogs. Rejecting
    // the dialog keeps a failing test from hanging in a modal loop, and the flag then reports the
    // failure.
    OnModal<QDialog> anyModal([&](QDialog& dialog) {
        modalSeen = true;
        dialog.reject();
    });
    click(*page, kConfigure);
    doubleClick(networks(), 0);
    QCoreApplication::processEvents(); // the double click's queued handling
    EXPECT_FALSE(modalSeen);
    EXPECT_TRUE(page->Profiles().empty());
    EXPECT_TRUE(page->Waiting());
}

// ---- Closing during a slow survey ---------------------------------------------------

TEST_F(ConfigPageTest, DestroyingThePageDuringASlowSurveyIsSafe) {
    // A first page and its survey, so that every thread Qt starts on its own is up.
    openAfterSurvey();
    // The count is taken with the page closed, so the survey worker of the first page is not in
    // it. Taken with a page open, it could hide a worker that outlives the second one.
    closePage();
    const int threadsBefore = threadCount();

    setScanDwell(1000); // the longest scan: three seconds
    openPage();
    ASSERT_TRUE(CConfigPage::SurveyRunning());
    closePage(); // waits for the worker, which must not touch the page
    EXPECT_FALSE(CConfigPage::SurveyRunning());
    // Equal counts show that the worker has really ended, and not merely that the page's running
    // flag was cleared.
    EXPECT_EQ(threadCount(), threadsBefore);
    // The results the worker posted find no page.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();

    // The next page surveys again.
    setScanDwell(0);
    openPage();
    // The new page starts again at 1, so the count belongs to the page and not to the program. A
    // survey cut short by closing must not block the next one either.
    EXPECT_EQ(page->SurveysStarted(), 1);
    waitSurvey();
    EXPECT_EQ(networks()->topLevelItemCount(), 7);
}

TEST_F(ConfigPageTest, ClosingTheWindowDuringASlowSurveyIsSafe) {
    setScanDwell(1000);
    auto frame = std::make_unique<CMainFrame>(ScreenScale{});
    ASSERT_TRUE(frame->Create());
    ASSERT_TRUE(frame->AttachSkin());
    frame->show();
    CConfigPage* framePage = CConfigPage::Of(frame->ConfigContainer());
    ASSERT_NE(framePage, nullptr);
    // The survey has to be running when the window closes, or the test would prove nothing. The
    // dwell of 1000 set above makes the scan long enough for that.
    ASSERT_TRUE(CConfigPage::SurveyRunning());
    frame->close(); // the close mark's request
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame->isVisible());
    frame.reset(); // the program's end: OV_Stop, then the page
    EXPECT_FALSE(CConfigPage::SurveyRunning());
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

// ---- Tooltip ---------------------------------------------------------------------------

TEST_F(ConfigPageTest, TheTooltipDescribesANewSelectionForTenSeconds) {
    openAfterSurvey();
    const int secure = rowOf(networks(), "OrvSecure");
    const int guest = rowOf(networks(), "OrvGuest");
    ASSERT_GE(secure, 0);
    ASSERT_GE(guest, 0);

    // The test calls OnTimer itself, one call for each tick, so the ten seconds pass without real
    // waiting and the exact tick of a change can be checked.
    page->OnTimer();
    EXPECT_FALSE(page->TipShowing()); // nothing selected yet

    selectRow(networks(), secure);
    page->OnTimer();
    ASSERT_TRUE(page->TipShowing());
    EXPECT_EQ(page->TipIndex(), secure);
    const SurveyNetwork& network = page->Networks()[static_cast<std::size_t>(secure)];
    // The text is compared with SurveyTooltipText for the same network and then line by line with
    // literal values. The first check shows that the page uses the right network, the second that
    // the wording itself is right.
    EXPECT_EQ(page->TipText().toStdString(), SurveyTooltipText(network));
    const QStringList lines = page->TipText().split('\n');
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], "Type= Infrastructure");
    EXPECT_EQ(lines[1], "Ssid= OrvSecure");
    EXPECT_EQ(lines[2], "Bssid= 02-4F-56-00-02-01");
    EXPECT_EQ(lines[3], QString("Signal= %1%").arg(network.signal));
    EXPECT_EQ(lines[4], "Channel= 6");
    EXPECT_EQ(lines[5], "Privacy= Yes");
    EXPECT_EQ(lines[6], "Supported Rates= 1M,2M,5.5M,11M(Basic)");
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), page->TipText());

    // Shown for 100 ticks of 100 ms, then hidden; the same selection brings it not back.
    for (int tick = 1; tick < CConfigPage::kTipShownTicks; ++tick)
        page->OnTimer();
    // The tick that showed the tip counts as the first. With 100 ticks, the loop from 1 to 99
    // makes 99 more calls, so the tip is still up after call 100, and call 101 hides it.
    EXPECT_TRUE(page->TipShowing());
    page->OnTimer();
    EXPECT_FALSE(page->TipShowing());
    // The page's own state changes at once, but Qt hides its tip label with a short delay, so the
    // visible label is waited for.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, kWaitMs));
    page->OnTimer();
    EXPECT_FALSE(page->TipShowing());

    // Another selection shows its own text.
    selectRow(networks(), guest);
    page->OnTimer();
    EXPECT_TRUE(page->TipShowing());
    EXPECT_TRUE(page->TipText().startsWith("Type= Infrastructure\nSsid= OrvGuest\n"));
    EXPECT_TRUE(page->TipText().endsWith("\nPrivacy= No\nSupported Rates= 1M,2M(Basic); 5.5M,11M"));

    // A survey hides it at the next tick and forgets the selection.
    click(*page, kRefresh);
    // The survey replaces the rows, so an index kept from before would point at another network or
    // past the end. The -1 shows that the old one is dropped.
    page->OnTimer();
    EXPECT_FALSE(page->TipShowing());
    EXPECT_EQ(page->TipIndex(), -1);
}

// ---- Messages ----------------------------------------------------------------------

TEST_F(ConfigPageTest, NothingSelectedGivesItsMessage) {
    ASSERT_TRUE(SaveProfiles(std::vector{makeProfile("Home")}));
    openAfterSurvey();
    struct Case {
        const char* name;
        std::function<void()> act;
        const char* text;
    };
    const Case cases[] = {
        {"Configure", [&] { click(*page, kConfigure); }, kNoNetworkSelected},
        {"Remove", [&] { click(*page, kRemove); }, kNoProfileSelected},
        {"Set Default", [&] { click(*page, kSetDefault); }, kNoProfileSelected},
        {"double click below the profiles", [&] { doubleClick(profiles(), -1); },
         kNoProfileSelected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both selections are cleared in every round, so no case depends on what the one before
        // left behind.
        networks()->clearSelection();
        profiles()->clearSelection();
        SeenBox seen;
        OnModal<QMessageBox> answer(noteBox(seen));
        c.act();
        // The buttons bring their message up within the click, but the double click is handled
        // later from the queue. One wait covers both kinds; for the buttons it is already
        // satisfied.
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen.seen; }, kWaitMs));
        EXPECT_EQ(seen.text, c.text);
        EXPECT_EQ(seen.caption, "Wireless configuration");
        EXPECT_EQ(seen.icon, QMessageBox::Critical);
    }
    EXPECT_EQ(stored(), std::vector<std::string>{"Home"});
    EXPECT_EQ(appliedSsid(), "ANY");
}

// ---- Configure, Add and the profile rules ----------------------------------------

TEST_F(ConfigPageTest, ConfiguringASurveyedNetworkAddsItAsTheAppliedDefault) {
    ASSERT_TRUE(
        SaveProfiles(std::vector{makeProfile("Home", kProfileInfrastructure | kProfileDefault)}));
    openAfterSurvey();
    selectRow(networks(), rowOf(networks(), "OrvSecure"));
    SeenDialog seen;
    // Ten hex digits make five key bytes, 01 02 03 04 05. That is why the stored key length below
    // is 5 and the byte at index 4 is 0x05.
    OnModal<orv::ResourceDialog> answer(answerProperties(seen, UserInput().Key("0102030405")));
    click(*page, kConfigure);
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.ssid, "OrvSecure");
    EXPECT_FALSE(seen.ssidEditable);
    EXPECT_TRUE(seen.wep);    // privacy 1
    EXPECT_FALSE(seen.adHoc); // an access point

    // The star moves from Home to OrvSecure: storing a profile as the default takes the mark from
    // the earlier one, so the table never ends up with two here.
    EXPECT_EQ(stored(), (std::vector<std::string>{"Home", "OrvSecure*"}));
    EXPECT_EQ(shown(*page), stored());
    EXPECT_EQ(texts(profiles()), (QStringList{"Home", "OrvSecure"}));
    EXPECT_EQ(texts(box), (QStringList{"Home", "OrvSecure"}));
    EXPECT_EQ(box->currentIndex(), 1);
    const WirelessProfile& added = page->Profiles()[1];
    EXPECT_EQ(added.flags, kProfileWep | kProfileInfrastructure | kProfileDefault);
    EXPECT_EQ(added.keyLength[0], 5);
    EXPECT_EQ(added.key[0][4], 0x05);
    EXPECT_EQ(appliedSsid(), "OrvSecure");
}

TEST_F(ConfigPageTest, DoubleClickingASurveyedNetworkConfiguresIt) {
    openAfterSurvey();
    const int lab = rowOf(networks(), "OrvLab");
    ASSERT_GE(lab, 0);
    // Selected first, as a real first click would do. The double click must then open the dialog
    // for the same network.
    selectRow(networks(), lab);
    SeenDialog seen;
    OnModal<orv::ResourceDialog> answer(answerProperties(seen, UserInput().Cancel()));
    doubleClick(networks(), lab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.seen; }, kWaitMs));
    EXPECT_EQ(seen.ssid, "OrvLab");
    EXPECT_FALSE(seen.wep);
    // Cancel: nothing stored, nothing applied.
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(appliedSsid(), "ANY");
}

TEST_F(ConfigPageTest, AddingANewProfileAppendsItAsTheAppliedDefault) {
    ASSERT_TRUE(
        SaveProfiles(std::vector{makeProfile("Home", kProfileInfrastructure | kProfileDefault)}));
    openAfterSurvey();
    SeenDialog seen;
    OnModal<orv::ResourceDialog> answer(answerProperties(seen, UserInput().Ssid("Lab")));
    click(*page, kAdd);
    ASSERT_TRUE(seen.seen);
    EXPECT_TRUE(seen.ssid.isEmpty());
    EXPECT_TRUE(seen.ssidEditable);
    EXPECT_FALSE(seen.wep);
    EXPECT_FALSE(seen.adHoc); // a new profile is for an access point

    EXPECT_EQ(stored(), (std::vector<std::string>{"Home", "Lab*"}));
    EXPECT_EQ(shown(*page), stored());
    EXPECT_EQ(texts(profiles()), (QStringList{"Home", "Lab"}));
    EXPECT_EQ(texts(box), (QStringList{"Home", "Lab"}));
    EXPECT_EQ(box->currentIndex(), 1);
    EXPECT_EQ(appliedSsid(), "Lab");
}

TEST_F(ConfigPageTest, AddingAStoredSsidReplacesItInPlace) {
    ASSERT_TRUE(
        SaveProfiles(std::vector{makeProfile("Home", kProfileInfrastructure | kProfileDefault),
                                 makeProfile("Lab"), makeProfile("Cafe")}));
    openAfterSurvey();
    SeenDialog seen;
    OnModal<orv::ResourceDialog> answer(
        answerProperties(seen, UserInput().Ssid("Lab").AdHoc(true)));
    click(*page, kAdd);
    ASSERT_TRUE(seen.seen);

    // Lab keeps its place at index 1 and is not stored twice; a plain append would give four
    // entries with Lab at both 1 and 3. The default mark still moves to it from Home, as with a
    // new profile.
    EXPECT_EQ(stored(), (std::vector<std::string>{"Home", "Lab*", "Cafe"}));
    EXPECT_EQ(shown(*page), stored());
    EXPECT_EQ(texts(profiles()), (QStringList{"Home", "Lab", "Cafe"}));
    EXPECT_EQ(texts(box), (QStringList{"Home", "Lab", "Cafe"}));
    EXPECT_EQ(box->currentIndex(), 1);
    EXPECT_EQ(page->Profiles()[1].flags, kProfileDefault); // ad hoc now
    EXPECT_EQ(profiles()->topLevelItem(1)->icon(0).cacheKey(), page->Image(0).cacheKey());
    EXPECT_EQ(appliedSsid(), "Lab");
}

TEST_F(ConfigPageTest, AddWithoutAnSsidOrCancelledChangesNothing) {
    ASSERT_TRUE(
        SaveProfiles(std::vector{makeProfile("Home", kProfileInfrastructure | kProfileDefault)}));
    openAfterSurvey();
    // Two ways to end without a profile: OK with an empty SSID, and Cancel with a valid one. The
    // adapter staying on "ANY" shows that neither was applied.
    const UserInput inputs[] = {UserInput().Ssid(""), UserInput().Ssid("Lab").Cancel()};
    for (const UserInput& input : inputs) {
        SeenDialog seen;
        OnModal<orv::ResourceDialog> answer(answerProperties(seen, input));
        click(*page, kAdd);
        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(stored(), std::vector<std::string>{"Home*"});
        EXPECT_EQ(texts(box), QStringList{"Home"});
        EXPECT_EQ(appliedSsid(), "ANY");
    }
}

TEST_F(ConfigPageTest, RemovingFollowsTheCurrentProfile) {
    struct Case {
        const char* name;
        std::vector<std::string> before; // "*": the default, current in the box
        const char* removed;
        std::vector<std::string> after;
        int boxAfter;
        const char* applied;
    };
    // When the current profile goes, the one that moves into its index takes over, or the new last
    // one if none follows: removing C at 2 from A, B, C leaves index 1, B. When another goes, the
    // current profile stays current, so removing A moves C from index 2 to 1 and applies nothing.
    const Case cases[] = {
        {"the current last one: the one before", {"A", "B", "C*"}, "C", {"A", "B*"}, 1, "B"},
        {"the current middle one: the one after", {"A", "B*", "C"}, "B", {"A", "C*"}, 1, "C"},
        {"the current first one: the next", {"A*", "B"}, "A", {"B*"}, 0, "B"},
        {"not the current one", {"A*", "B", "C"}, "C", {"A*", "B"}, 0, "Elsewhere"},
        {"before the current one", {"A", "B", "C*"}, "A", {"B", "C*"}, 1, "Elsewhere"},
        {"the only one: any network", {"A*"}, "A", {}, -1, "ANY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<WirelessProfile> table;
        for (const std::string& name : c.before) {
            const bool isDefault = name.back() == '*';
            table.push_back(
                makeProfile(isDefault ? name.substr(0, name.size() - 1) : name,
                            kProfileInfrastructure | (isDefault ? kProfileDefault : 0)));
        }
        ASSERT_TRUE(SaveProfiles(table));
        // Set to a name that is in no profile, so "Elsewhere" afterwards proves that the removal
        // applied nothing. Without it, a needless second apply of the current profile would go
        // unnoticed.
        OV_SetSSID("Elsewhere");
        openPage();
        selectRow(profiles(), rowOf(profiles(), c.removed));
        click(*page, kRemove);
        EXPECT_EQ(stored(), c.after);
        EXPECT_EQ(shown(*page), c.after);
        QStringList names;
        for (const std::string& name : c.after)
            names << QString::fromStdString(name.back() == '*' ? name.substr(0, name.size() - 1)
                                                               : name);
        EXPECT_EQ(texts(profiles()), names);
        EXPECT_EQ(texts(box), names);
        EXPECT_EQ(box->currentIndex(), c.boxAfter);
        EXPECT_EQ(appliedSsid(), c.applied);
        closePage();
    }
}

TEST_F(ConfigPageTest, SetDefaultMarksSelectsAndAppliesTheProfile) {
    ASSERT_TRUE(
        SaveProfiles(std::vector{makeProfile("Lab", kProfileInfrastructure | kProfileDefault),
                                 makeProfile("lab"), makeProfile("Cafe")}));
    openAfterSurvey();
    // Row 1 is "lab", which differs from row 0 just by case. A lookup that ignored case would stop
    // at row 0 and mark, show or apply the wrong profile.
    selectRow(profiles(), 1);
    click(*page, kSetDefault);
    // SSIDs differ by case: the box shows this very profile.
    EXPECT_EQ(box->currentIndex(), 1);
    EXPECT_EQ(stored(), (std::vector<std::string>{"Lab", "lab*", "Cafe"}));
    EXPECT_EQ(shown(*page), stored());
    EXPECT_EQ(appliedSsid(), "lab");
}

TEST_F(ConfigPageTest, DoubleClickingAProfileEditsItInPlace) {
    ASSERT_TRUE(SaveProfiles(std::vector{
        makeProfile("Home"), makeProfile("Lab", kProfileInfrastructure | kProfileDefault)}));
    struct Case {
        const char* name;
        int row;
        bool ok;
        std::uint16_t flags;
        const char* applied;
    };
    // The cases run in turn on one open page and build on each other. The cancelled edit comes
    // first and must leave Lab as it was; the second then clears Lab's infrastructure bit, leaving
    // the default bit alone, and the third turns Home's flags into 0.
    const Case cases[] = {
        {"cancelled", 1, false, kProfileInfrastructure | kProfileDefault, "Elsewhere"},
        {"the default: applied", 1, true, kProfileDefault, "Lab"},
        {"another: stored, not applied", 0, true, 0, "Elsewhere"},
    };
    openAfterSurvey();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OV_SetSSID("Elsewhere");
        const QString ssid = profiles()->topLevelItem(c.row)->text(0);
        selectRow(profiles(), c.row);
        SeenDialog seen;
        OnModal<orv::ResourceDialog> answer(answerProperties(
            seen, c.ok ? UserInput().AdHoc(true) : UserInput().AdHoc(true).Cancel()));
        doubleClick(profiles(), c.row);
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen.seen; }, kWaitMs));
        // The seen flag is set while the dialog is still open, so remaining events are run once
        // more before the results of the edit are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(seen.ssid, ssid);
        EXPECT_FALSE(seen.ssidEditable);
        EXPECT_EQ(page->Profiles()[static_cast<std::size_t>(c.row)].flags, c.flags);
        EXPECT_EQ(profiles()->topLevelItem(c.row)->icon(0).cacheKey(),
                  page->Image((c.flags & kProfileInfrastructure) ? 1 : 0).cacheKey());
        EXPECT_EQ(stored(), (std::vector<std::string>{"Home", "Lab*"}));
        EXPECT_EQ(appliedSsid(), c.applied);
    }
}

TEST_F(ConfigPageTest, AFullTableRefusesANewProfileAndKeepsEveryOne) {
    std::vector<WirelessProfile> table;
    for (int i = 0; i < kProfileCapacity; ++i)
        table.push_back(makeProfile("Net-" + std::to_string(i)));
    // Index 0 gets the name of a network in the scenario, so the last part can configure one that
    // is stored already. The default sits at the other end, index 99, so that its move to 0 can be
    // seen.
    table[0].SetSsid("OrvSecure");
    table[99].flags |= kProfileDefault;
    ASSERT_TRUE(SaveProfiles(table));
    const std::vector<std::string> before = stored();
    ASSERT_EQ(before.size(), 100u);
    openAfterSurvey();
    EXPECT_EQ(profiles()->topLevelItemCount(), 100);

    // Add, and Configure of a network not stored: the limit, and no dialog.
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"Add", [&] { click(*page, kAdd); }},
        {"Configure OrvGuest",
         [&] {
             selectRow(networks(), rowOf(networks(), "OrvGuest"));
             click(*page, kConfigure);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeenBox message;
        SeenDialog dialog;
        OnModal<QMessageBox> answerBox(noteBox(message));
        // No dialog is expected, but an answer is set up all the same. If one did open, it would
        // be filled in and closed, and the test would fail on dialog.seen instead of hanging.
        OnModal<orv::ResourceDialog> answerDialog(
            answerProperties(dialog, UserInput().Ssid("New")));
        c.act();
        EXPECT_TRUE(message.seen);
        EXPECT_EQ(message.text, kProfilesFull);
        EXPECT_TRUE(message.text.contains("100"));
        EXPECT_EQ(message.caption, "Wireless configuration");
        EXPECT_EQ(message.icon, QMessageBox::Critical);
        EXPECT_FALSE(dialog.seen);
        // Compares the whole table, so neither a dropped last entry nor an overwritten one would
        // pass, though the count would still be 100.
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(profiles()->topLevelItemCount(), 100);
        EXPECT_EQ(box->count(), 100);
        EXPECT_EQ(box->currentIndex(), 99);
    }

    // A network stored already is still replaced in place.
    selectRow(networks(), rowOf(networks(), "OrvSecure"));
    SeenDialog seen;
    OnModal<orv::ResourceDialog> answer(answerProperties(seen, UserInput()));
    click(*page, kConfigure);
    ASSERT_TRUE(seen.seen);
    // The expected table is the old one with two entries changed: the star leaves "Net-99" and
    // goes to "OrvSecure" at index 0. The number of profiles stays at 100, which is why the limit
    // does not apply.
    std::vector<std::string> after = before;
    after[0] = "OrvSecure*";
    after[99] = "Net-99";
    EXPECT_EQ(stored(), after);
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(appliedSsid(), "OrvSecure");
}

// ---- The store shared with another program ------------------------------------------

// The applet's Connect, as it changes the store: the profile added as the default.
void appletConnects(const std::string& ssid) {
    // Goes straight to the store functions and past the page, so the page's copy is out of date
    // until it looks again. That gap is what the tests below are about.
    StoredProfiles after;
    ASSERT_EQ(StoreProfileAsDefault(makeProfile(ssid, kProfileInfrastructure | kProfileWep), after)
                  .change,
              ProfileChange::Stored);
}

QString selectedText(const QTreeWidget* list) {
    const auto selected = list->selectedItems();
    return selected.isEmpty() ? QString() : selected.front()->text(0);
}

TEST_F(ConfigPageTest, WhatAnotherProgramStoresShowsAtTheNextRefresh) {
    ASSERT_TRUE(SaveProfiles(std::vector{
        makeProfile("Home", kProfileInfrastructure | kProfileDefault), makeProfile("Lab")}));
    openAfterSurvey();
    selectRow(profiles(), 1);
    // Gives the page its starting point, so that the calls below can be judged as "nothing changed
    // since".
    page->RefreshProfiles(); // the first look
    const QTreeWidgetItem* lab = profiles()->topLevelItem(1);

    // Nothing changed, or only another value of the hive: nothing is shown anew.
    page->RefreshProfiles();
    HKEY software = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\OrvWake", &software), ERROR_SUCCESS);
    const BYTE one[] = "1";
    // For REG_SZ the size includes the terminating null, so sizeof one, 2 bytes, is the right
    // length here.
    ASSERT_EQ(RegSetValueExA(software, "ShowIcon", 0, REG_SZ, one, sizeof one), ERROR_SUCCESS);
    RegCloseKey(software);
    page->RefreshProfiles();
    // The same item pointer means that the list was not rebuilt. A rebuild would look the same to
    // a text comparison but would cost the user the selection and scroll position.
    EXPECT_EQ(profiles()->topLevelItem(1), lab);
    EXPECT_EQ(box->currentIndex(), 0);

    // The applet connects to Cafe: the list and the box show it, the box
    // names the stored default, and the user's selection stays on Lab.
    appletConnects("Cafe");
    page->RefreshProfiles();
    EXPECT_EQ(texts(profiles()), (QStringList{"Home", "Lab", "Cafe"}));
    EXPECT_EQ(texts(box), (QStringList{"Home", "Lab", "Cafe"}));
    EXPECT_EQ(box->currentText(), "Cafe");
    // The rows were made anew, so the selection has to be found again by profile. Here Lab keeps
    // row 1; the removal below shows that the selection is dropped, and not passed to the next
    // row, when the profile itself is gone.
    EXPECT_EQ(selectedText(profiles()), "Lab");
    EXPECT_EQ(shown(*page), stored());
    EXPECT_EQ(profiles()->topLevelItem(2)->icon(0).cacheKey(), page->Image(1).cacheKey());

    // Lab removed elsewhere: no selection is left; the default stays in the box.
    StoredProfiles after;
    ASSERT_EQ(RemoveStoredProfile("Lab", false, after).change, ProfileChange::Stored);
    page->RefreshProfiles();
    EXPECT_EQ(texts(profiles()), (QStringList{"Home", "Cafe"}));
    EXPECT_EQ(texts(box), (QStringList{"Home", "Cafe"}));
    EXPECT_EQ(box->currentText(), "Cafe");
    EXPECT_TRUE(profiles()->selectedItems().isEmpty());

    // Everything removed elsewhere: the box names nothing.
    ASSERT_TRUE(SaveProfiles({}));
    page->RefreshProfiles();
    EXPECT_EQ(profiles()->topLevelItemCount(), 0);
    EXPECT_EQ(box->count(), 0);
    EXPECT_EQ(box->currentIndex(), -1);
}

TEST_F(ConfigPageTest, AChangeFromTheOpenPageKeepsWhatAnotherProgramStored) {
    // The page shows Home alone; meanwhile the applet stores Cafe, unseen yet.
    struct Case {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> after;
        QString boxAfter;
    };
    // The table is built while no page is open. The functions read the page pointer when they are
    // called, after openAfterSurvey has set it, so one table serves a new page in each round.
    const Case cases[] = {
        {"Add",
         [&] {
             SeenDialog seen;
             OnModal<orv::ResourceDialog> answer(answerProperties(seen, UserInput().Ssid("Lab")));
             click(*page, kAdd);
             ASSERT_TRUE(seen.seen);
         },
         {"Home", "Cafe", "Lab*"}, "Lab"},
        {"Set Default",
         [&] {
             selectRow(profiles(), 0);
             click(*page, kSetDefault);
         },
         {"Home*", "Cafe"}, "Home"},
        {"an edit",
         [&] {
             selectRow(profiles(), 0);
             SeenDialog seen;
             OnModal<orv::ResourceDialog> answer(answerProperties(seen, UserInput().AdHoc(true)));
             doubleClick(profiles(), 0);
             ASSERT_TRUE(QTest::qWaitFor([&] { return seen.seen; }, kWaitMs));
             QCoreApplication::processEvents();
         },
         {"Home", "Cafe*"}, "Home"},
        {"Remove",
         [&] {
             selectRow(profiles(), 0);
             click(*page, kRemove);
         },
         // Home was the box's current one: the profile now in its place is.
         {"Cafe*"}, "Cafe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(
            SaveProfiles(std::vector{makeProfile("Home", kProfileInfrastructure | kProfileDefault)}));
        openAfterSurvey();
        // Comes after the page has loaded and with no RefreshProfiles in between. The store now
        // holds Home and Cafe*, while the page still shows Home alone as the default.
        appletConnects("Cafe");
        c.act();
        // Each result contains Cafe, which the page had never seen. Writing the page's own copy
        // back would lose it: Add would store Home and Lab* instead of Home, Cafe and Lab*.
        EXPECT_EQ(stored(), c.after);
        // The page shows what is stored now, Cafe with it.
        EXPECT_EQ(shown(*page), c.after);
        EXPECT_EQ(box->count(), static_cast<int>(c.after.size()));
        // The box and the stored default may differ. After the edit the store still has Cafe as
        // the default, but the box stays on Home, because editing a profile is no choice of
        // another one.
        EXPECT_EQ(box->currentText(), c.boxAfter);
        closePage();
    }
}

TEST_F(ConfigPageTest, AChangeToAProfileRemovedElsewhereSaysSoAndWritesNothing) {
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"Set Default", [&] { click(*page, kSetDefault); }},
        {"Remove", [&] { click(*page, kRemove); }},
        {"an edit",
         [&] {
             SeenDialog seen;
             OnModal<orv::ResourceDialog> answer(answerProperties(seen, UserInput().AdHoc(true)));
             doubleClick(profiles(), 1);
             ASSERT_TRUE(QTest::qWaitFor([&] { return seen.seen; }, kWaitMs));
             QCoreApplication::processEvents();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SaveProfiles(std::vector{
            makeProfile("Home", kProfileInfrastructure | kProfileDefault), makeProfile("Lab"),
            makeProfile("Cafe")}));
        OV_SetSSID("Elsewhere");
        openAfterSurvey();
        // Row 1 is Lab. The selection is made before the removal, so the page acts on a row that
        // is still on its screen but no longer in the store.
        selectRow(profiles(), 1);
        // Another program removes Lab before the page has seen it go.
        StoredProfiles after;
        ASSERT_EQ(RemoveStoredProfile("Lab", false, after).change, ProfileChange::Stored);
        // Read after the removal, so just the page's own action can move it from here on. An
        // unchanged counter is stronger than an unchanged profile list, since it also rules out
        // rewriting the same values.
        const auto counter = orv::reg::hiveChangeCounter(HKEY_LOCAL_MACHINE);

        SeenBox message;
        OnModal<QMessageBox> answerBox(noteBox(message));
        c.act();
        // For the edit, the properties dialog comes first and the message after its OK, because
        // the loss is found on storing. The message is therefore waited for by itself.
        ASSERT_TRUE(QTest::qWaitFor([&] { return message.seen; }, kWaitMs));
        EXPECT_EQ(message.text,
                  "The profile \"Lab\" is no longer stored: another program has removed it.\n"
                  "Nothing was changed.");
        EXPECT_EQ(message.caption, "Wireless configuration");
        EXPECT_EQ(message.icon, QMessageBox::Critical);
        EXPECT_EQ(orv::reg::hiveChangeCounter(HKEY_LOCAL_MACHINE), counter) << "nothing written";
        EXPECT_EQ(stored(), (std::vector<std::string>{"Home*", "Cafe"}));
        // The refused change still brings the page up to date: Lab disappears from the list.
        // Otherwise the user could go on pressing buttons for a profile that does not exist.
        EXPECT_EQ(texts(profiles()), (QStringList{"Home", "Cafe"}));
        EXPECT_EQ(box->currentText(), "Home");
        EXPECT_EQ(appliedSsid(), "Elsewhere");
        closePage();
    }
}

TEST_F(ConfigPageTest, AStoreFilledElsewhereRefusesTheNewProfileWithTheLimitsMessage) {
    std::vector<WirelessProfile> table;
    // One short of the capacity, so 99 profiles and none the default. The applet's Cafe fills the
    // last place.
    for (int i = 0; i < kProfileCapacity - 1; ++i)
        table.push_back(makeProfile("Net-" + std::to_string(i)));
    ASSERT_TRUE(SaveProfiles(table));
    openAfterSurvey();
    // The applet stores the 100th before the page has seen it.
    appletConnects("Cafe");
    const std::vector<std::string> full = stored();
    ASSERT_EQ(full.size(), 100u);

    SeenDialog dialog;
    SeenBox message;
    OnModal<orv::ResourceDialog> answerDialog(answerProperties(dialog, UserInput().Ssid("New")));
    OnModal<QMessageBox> answerBox(noteBox(message));
    click(*page, kAdd);
    ASSERT_TRUE(QTest::qWaitFor([&] { return message.seen; }, kWaitMs));
    // Unlike a table the page knows to be full, its copy holds 99, so the dialog opens and the
    // limit is met just when the new profile is stored. That second check, against the store
    // itself, is what keeps the 100 entries whole.
    EXPECT_TRUE(dialog.seen) << "the page's own copy had room";
    EXPECT_EQ(message.text, kProfilesFull);
    EXPECT_EQ(stored(), full);
    // After the refusal the page shows all 100 profiles, Cafe included, so its next Add can be
    // refused without opening the dialog.
    EXPECT_EQ(shown(*page), full);
    EXPECT_EQ(box->count(), 100);
    EXPECT_EQ(appliedSsid(), "ANY");
}

TEST_F(ConfigPageTest, TheMainWindowsRefreshShowsTheStoreWithinOnePeriod) {
    ASSERT_TRUE(SaveProfiles(std::vector{makeProfile("Home", kProfileInfrastructure | kProfileDefault)}));
    auto frame = std::make_unique<CMainFrame>(ScreenScale{});
    ASSERT_TRUE(frame->Create());
    frame->show();
    CConfigPage* framePage = CConfigPage::Of(frame->ConfigContainer());
    ASSERT_NE(framePage, nullptr);
    // One tick of the refresh is enough.
    appletConnects("Cafe");
    // Called directly first, to show that a single tick is enough; the second half then leaves the
    // window's timer to do it and just waits. If the second part alone fails, the timer is at
    // fault and not the refresh.
    frame->OnTimer();
    EXPECT_EQ(texts(frame->ProfileBox()), (QStringList{"Home", "Cafe"}));
    EXPECT_EQ(frame->ProfileBox()->currentText(), "Cafe");
    EXPECT_EQ(texts(framePage->ProfileList()), (QStringList{"Home", "Cafe"}));
    // And the window's own timer does it.
    appletConnects("Lab");
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame->ProfileBox()->currentText() == "Lab"; },
                                kWaitMs));
    EXPECT_EQ(texts(framePage->ProfileList()), (QStringList{"Home", "Cafe", "Lab"}));
}

// ---- The page in the main window -----------------------------------------------------

TEST_F(ConfigPageTest, AChoiceInTheProfileBoxAppliesButKeepsTheStoredDefault) {
    ASSERT_TRUE(SaveProfiles(std::vector{
        makeProfile("Home", kProfileInfrastructure | kProfileDefault), makeProfile("Lab")}));
    auto frame = std::make_unique<CMainFrame>(ScreenScale{});
    ASSERT_TRUE(frame->Create());
    frame->show();
    CConfigPage* framePage = CConfigPage::Of(frame->ConfigContainer());
    ASSERT_NE(framePage, nullptr);
    QComboBox* frameBox = frame->ProfileBox();
    EXPECT_EQ(texts(frameBox), (QStringList{"Home", "Lab"}));
    ASSERT_EQ(frameBox->currentIndex(), 0);

    // The user picks Lab with the keyboard.
    QTest::keyClick(frameBox, Qt::Key_Down);
    EXPECT_EQ(frameBox->currentIndex(), 1);
    EXPECT_EQ(appliedSsid(), "Lab");
    // The star stays on Home: a choice in the box holds for the session, and Set Default is the
    // way to change what is stored.
    EXPECT_EQ(stored(), (std::vector<std::string>{"Home*", "Lab"}));
    EXPECT_EQ(shown(*framePage), stored());

    // A selection made in code is no choice: nothing is applied.
    OV_SetSSID("Elsewhere");
    frameBox->setCurrentIndex(0);
    EXPECT_EQ(appliedSsid(), "Elsewhere");

    // After a restart the box shows the default again.
    frame.reset();
    frame = std::make_unique<CMainFrame>(ScreenScale{});
    ASSERT_TRUE(frame->Create());
    EXPECT_EQ(frame->ProfileBox()->currentIndex(), 0);
    EXPECT_EQ(frame->ProfileBox()->currentText(), "Home");
}

TEST_F(ConfigPageTest, At120DpiTheNamedControlsAreRescaled) {
    // 120 dpi is 1.25 times the usual 96, so both axes get that factor. The other tests use the
    // default scale.
    openPage(ScreenScale{1.25, 1.25});
    const int rescaled[] = {kConfigure,     kRefresh,      kAdd,         kRemove,
                            kSetDefault,    kNetworkList,  kProfileList, kNetworksGroup,
                            kProfilesGroup, kNetworksHint, kProfilesHint};
    for (const int id : rescaled)
        EXPECT_EQ(orv::dialogItemWidget(page->Dialog(), id)->font(), SharedControlFont()) << id;
}

} // namespace
