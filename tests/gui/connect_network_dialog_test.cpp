// The connect dialog (dialog 9005) as a user meets it, against a virtual
// adapter in the test's own machine root: the template as laid out, the
// state it opens in, the survey filling the list, the click rule for the key
// boxes, Connect with its key rules and what it applies and stores, a full
// profile table, Advanced, the adapter's removal, a dialog closed during the
// survey, empty and oversized surveys, and the keys wiped on close.
#include "applet/applet_module.h"
#include "applet/applet_resources.h"
#include "applet/connect_network_dlg.h"
#include "applet/connect_network_template.h"
#include "applet/resource_ids.h"
#include "cfgutil/profiles/profile_store.h"
#include "cfgutil/profiles/wep_key.h"
#include "orvlib/OrvLib.h"
#include "orvlib/virtual_adapter.h"
#include "platform/gui/dialog_builder.h"
#include "platform/gui/dialog_controls.h"
#include "platform/gui/icon_loader.h"
#include "platform/win32/win_ui.h"
#include "tests/gui/gui_test_helpers.h"
#include "tools/device_install.h"

#include "tests/support/loopback_adapter.h"
#include "tests/support/stored_profiles.h"
#include "tests/support/temp_root.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace {

using orv::test::OnModal;
using orv::test::StoredProfileBytes;
using orv::test::StoredProfileSsids;
using orv::test::StoredProfileValue;
using Bytes = std::vector<std::uint8_t>;

// The single placeholder row the list holds until the survey's result arrives. The opening test
// compares it literally, so a change of wording in the dialog must be made here as well.
constexpr const char* kWaitText = "Wait for getting available wireless network(s)...";

// ---- The machine -----------------------------------------------------------------

struct Network {
    // A borrowed pointer: whoever builds a Network from a std::string must keep that string alive
    // and unmoved until ScenarioText has run.
    const char* ssid;
    int channel;
    bool adHoc;
    // ScenarioText pastes this straight after "hex:", so it has to keep the comma-separated byte
    // form; plain digits as typed into the dialog would not do.
    const char* key; // hex bytes "01,02,...", or null for an open network
    bool ieee8021x = false;
};

// The survey lists them by channel: in this order.
const Network kNetworks[] = {
    {"OrvOffice", 1, false, nullptr},
    {"OrvSecure", 2, false, "01,02,03,04,05"},
    {"OrvLegacy", 3, false, "10,11,12,13,14,15,16,17,18,19,1a,1b,1c"},
    {"OrvPeers", 4, true, "0a,0b,0c,0d,0e"},
    {"OrvLab", 5, false, nullptr, true},
};

// Builds a registry script in which every network has its own numbered subkey. The Privacy,
// Authentication and Key1 values are written just for networks with a key, and IEEE8021X just
// where the flag is set, so an open network carries none of them.
std::string ScenarioText(const std::vector<Network>& networks) {
    std::string text = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\OrvPlatform\\Scenario]\n"
                       "\"Name\"=\"connect test\"\n\n"
                       "[HKEY_LOCAL_MACHINE\\Software\\OrvPlatform\\Scenario\\Networks]\n\n";
    int n = 0;
    for (const Network& net : networks) {
        char bssid[32];
        // The address uses n before the increment and the subkey number uses it after, so the two
        // statements must keep this order. The first network gets 02:4F:56:AA:00:00 under subkey
        // 001; the 120th gets 02:4F:56:AA:00:77 under 120. Splitting n over two bytes keeps
        // addresses distinct past 256 networks.
        std::snprintf(bssid, sizeof bssid, "02:4F:56:AA:%02X:%02X", (n >> 8) & 0xFF, n & 0xFF);
        char number[16];
        std::snprintf(number, sizeof number, "%03d", ++n);
        char channel[16];
        // A dword in this text format is hexadecimal, eight digits wide: channel 11 would be
        // written 0000000b, not 00000011.
        std::snprintf(channel, sizeof channel, "%08x", net.channel);
        text += std::string("[HKEY_LOCAL_MACHINE\\Software\\OrvPlatform\\Scenario\\Networks\\") +
                number + "]\n\"SSID\"=\"" + net.ssid + "\"\n\"BSSID\"=\"" + bssid +
                "\"\n\"Channel\"=dword:" + channel + "\n\"NetworkType\"=\"" +
                (net.adHoc ? "AdHoc" : "Infrastructure") + "\"\n";
        if (net.key)
            text += std::string("\"Privacy\"=dword:00000001\n\"Authentication\"=\"Open,Shared\"\n"
                                "\"Key1\"=hex:") +
                    net.key + "\n";
        if (net.ieee8021x)
            text += "\"IEEE8021X\"=dword:00000001\n";
        text += "\n";
    }
    return text;
}

// Shared set-up for the dialog tests. The root is a member, so it exists before SetUp installs the
// adapter and is destroyed after TearDown has joined the survey threads; a thread still running
// can therefore not outlive the root it works in.
class ConnectDialog : public testing::Test {
protected:
    orv::test::TempRoot root;

    void SetUp() override {
        // Set again for every test because WithoutTheTemplateItIsNotShown leaves an empty table
        // installed; without this line the tests after it in the same process would find no dialog
        // template.
        orv::res::setProgramTable(&AppletResources());
        // The clipboard is shared by the whole process, and the paste test leaves text in it.
        QGuiApplication::clipboard()->clear();
        ASSERT_TRUE(orv::test::installOnLoopback());
        LoadScenario({std::begin(kNetworks), std::end(kNetworks)});
        // A short dwell keeps each survey quick. It must follow the installation, since it changes
        // the settings of the adapter that is present; the test that closes during a survey raises
        // it again.
        SetScanDwell(10);
        ASSERT_TRUE(OV_Initialize(1));
    }

    void TearDown() override {
        // No survey of this case may post into the next one.
        applet::JoinModuleThreads();
    }

    // Replaces the machine's scenario with these networks. It may be called again within a test,
    // because opening the file for writing truncates the earlier text. It returns void because the
    // ASSERT macros require that.
    void LoadScenario(const std::vector<Network>& networks) const {
        const auto file = root.path() / "scenario.reg";
        // The stream is a temporary, so it is flushed and closed at the end of this statement. The
        // file has to be complete before the next line loads it by path; a named stream would
        // still be holding buffered text.
        std::ofstream(file) << ScenarioText(networks);
        ASSERT_TRUE(orv::devinstall::loadScenarioFile(file.string()));
    }

    static void SetScanDwell(int ms) {
        auto adapter = orv::vadapter::VirtualAdapter::firstPresent();
        ASSERT_TRUE(adapter);
        adapter->changeSettings([ms](orv::vadapter::Settings& s) { s.scanDwellMs = ms; });
    }

    // The network the adapter is set to join.
    static std::string AdapterSsid() {
        auto adapter = orv::vadapter::VirtualAdapter::firstPresent();
        // Without an adapter the result is an empty string, so a comparison with a network name
        // fails as an ordinary expectation instead of dereferencing null.
        return adapter ? adapter->settings().ssid : std::string();
    }

    // Replaces the stored table with keyless infrastructure profiles in the given order. No
    // default mark is set here, so a mark seen afterwards was put there by the dialog under test.
    static void Store(const std::vector<std::string>& ssids) {
        std::vector<WirelessProfile> table;
        for (const std::string& ssid : ssids) {
            WirelessProfile p;
            p.SetSsid(ssid);
            p.flags = kProfileInfrastructure;
            table.push_back(p);
        }
        ASSERT_TRUE(SaveProfiles(table));
    }
};

// A dialog built and shown without a modal loop of its own, for the tests that
// look at it from outside.
class LiveDialog {
public:
    // Waits until the window is exposed so that later mouse events reach a laid-out window. The
    // wait processes events, which means the survey may already have made progress when the
    // constructor returns. EXPECT is used because a constructor cannot contain the ASSERT macros.
    LiveDialog() {
        EXPECT_TRUE(m_dlg.Create());
        if (QDialog* dialog = m_dlg.GetDialog()) {
            dialog->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog, orv::test::kWaitMs));
        }
    }

    CConnectNetworkDlg& dlg() { return m_dlg; }
    // Needs a Create that succeeded, as the pointer is dereferenced unchecked. The object stays
    // reachable after the dialog closes, which the tests use to read its result, its timer and its
    // key boxes.
    orv::ResourceDialog& dialog() { return *m_dlg.GetDialog(); }
    QTreeWidget* list() { return orv::dialogItem<QTreeWidget>(&dialog(), IDC_NETWORK_LIST); }
    QLineEdit* edit(int id) { return orv::dialogItem<QLineEdit>(&dialog(), id); }
    QWidget* item(int id) { return orv::dialogItemWidget(&dialog(), id); }

    bool WaitForSurvey() {
        // Polls while running the event loop. A plain sleep would block this thread, and whatever
        // the survey posts to the dialog would never be handled.
        return QTest::qWaitFor([this] { return m_dlg.SurveyDone(); }, orv::test::kWaitMs);
    }

    QTreeWidgetItem* Row(const char* ssid) {
        // The match is on the whole text of column 0, so "Lab" does not find "OrvLab". With
        // duplicates the first row wins; with none the result is null, which ClickRow checks.
        const auto found = list()->findItems(ssid, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.front();
    }

    // A left click on the network's row, as the mouse gives it.
    void ClickRow(const char* ssid) {
        QTreeWidgetItem* row = Row(ssid);
        ASSERT_NE(row, nullptr) << ssid;
        // The item rectangle is in viewport coordinates and depends on the scroll position, so the
        // row must be scrolled into view before its centre is computed. The click goes to the
        // viewport because that is the widget in which an item view receives its mouse events.
        list()->scrollToItem(row);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                          list()->visualItemRect(row).center());
        QCoreApplication::processEvents(); // the click's report is queued after the release
    }

    // Sends key events instead of setting the text, so the boxes' own filtering and length limit
    // take part. An empty string types nothing and leaves its box as it was.
    void TypeKeys(const QString& key, const QString& confirmation) {
        QTest::keyClicks(edit(IDC_NETWORK_KEY), key);
        QTest::keyClicks(edit(IDC_CONFIRM_KEY), confirmation);
    }

    void Click(int id) {
        // Looked up as QAbstractButton so that the same helper serves both the push buttons and
        // the 802.1x check box.
        auto* button = orv::dialogItem<QAbstractButton>(&dialog(), id);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Whether the dialog closed (hidden, with this result) within the bound.
    bool ClosedWith(int result) {
        // Visibility is awaited first and the result read afterwards, so a result value that a
        // still open dialog happens to hold does not count as closing.
        const bool closed =
            QTest::qWaitFor([this] { return !dialog().isVisible(); }, orv::test::kWaitMs);
        return closed && dialog().result() == result;
    }

private:
    CConnectNetworkDlg m_dlg;
};

struct Box {
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Records the first message box and dismisses it.
class MessageWatch {
public:
    // Must be constructed before the click that opens the box: the box runs its own modal loop, so
    // the code after the click does not continue until something dismisses it. The contents are
    // copied before OK is clicked, while the box still exists.
    MessageWatch()
        : m_watch([this](QMessageBox& box) {
              m_box = {box.text(), box.windowTitle(), box.icon()};
              QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
          }) {}
    bool shown() const { return m_watch.done(); }
    // Holds default values until shown() is true, hence the ASSERT on shown() before the contents
    // are examined.
    const Box& box() const { return m_box; }

private:
    // Declared before the watch so that it is constructed first and destroyed last; the watch's
    // callback writes into it.
    Box m_box;
    OnModal<QMessageBox> m_watch;
};

// ---- The template ------------------------------------------------------------------

struct Control {
    const char* name;
    int id;
    const char* text;
    // In dialog units, not pixels. The test converts them with the base units of the live dialog,
    // so the table holds whatever font the machine uses.
    short x, y, cx, cy;
};

const Control kControls[] = {
    {"NetworkList", IDC_NETWORK_LIST, "", 7, 44, 220, 35},
    {"NetworkKey", IDC_NETWORK_KEY, "", 82, 105, 145, 12},
    {"ConfirmKey", IDC_CONFIRM_KEY, "", 82, 121, 145, 12},
    {"Ieee8021x", IDC_IEEE8021X, "Enable IEEE 802.1x authentication for this network", 23, 139, 179,
     10},
    {"Advanced", IDC_ADVANCED, "Advanced", 7, 174, 50, 14},
    {"Connect", IDOK, "Connect", 121, 174, 50, 14},
    {"Cancel", IDCANCEL, "Cancel", 177, 174, 50, 14},
};

class ConnectDialogPlaceTest : public ConnectDialog, public testing::WithParamInterface<Control> {};

TEST_P(ConnectDialogPlaceTest, StandsWhereTheTemplatePutsIt) {
    const Control& c = GetParam();
    LiveDialog live;
    QWidget* item = live.item(c.id);
    ASSERT_NE(item, nullptr);
    const orv::PixelRect place =
        orv::dialogUnitsToPixels(c.x, c.y, c.cx, c.cy, live.dialog().baseUnits());
    // Where the builder puts an item of that place (a check box may widen to its text).
    const orv::res::DialogItem* templateItem = nullptr;
    for (const orv::res::DialogItem& candidate : kConnectNetworkItems)
        if (candidate.id == c.id)
            templateItem = &candidate;
    ASSERT_NE(templateItem, nullptr);
    EXPECT_EQ(item->geometry(),
              orv::controlGeometry(*templateItem, *item,
                                   QRect(place.x, place.y, place.width, place.height)));
    // The geometry check above uses the builder's own function and would follow any change in it.
    // These two checks tie the result to the table independently: the corner is exact, and the
    // width may grow but not shrink.
    EXPECT_EQ(item->pos(), QPoint(place.x, place.y));
    EXPECT_GE(item->width(), place.width);
    // The list and the edit boxes are not buttons, so their empty text in the table is not
    // compared.
    if (auto* button = qobject_cast<QAbstractButton*>(item)) {
        EXPECT_EQ(button->text(), c.text);
    }
}

// The name column becomes part of the test name, so it must be unique in the table and made of
// letters, digits or underscores. The other parameter tables follow the same rule.
INSTANTIATE_TEST_SUITE_P(Table, ConnectDialogPlaceTest, testing::ValuesIn(kControls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectDialog, CaptionSizeAndLabels) {
    LiveDialog live;
    orv::ResourceDialog& dialog = live.dialog();
    EXPECT_EQ(dialog.windowTitle(), "Connect to Wireless Network");
    const orv::PixelRect client = orv::dialogUnitsToPixels(0, 0, 234, 198, dialog.baseUnits());
    EXPECT_EQ(dialog.size(), QSize(client.width, client.height));
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowSystemMenuHint));
    QStringList labels;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        labels << label->text();
    for (const char* text :
         {"The following wireless network(s) are available. To access a",
          "wireless network, select it from the list, and then click Connect.",
          "Available wireless Networks:",
          "This wireless network require the use of a network key(WEP). To",
          "access the network, type the key, then click Connect.",
          "Network key:", "Confirm network key:",
          "If you are having difficulty connecting to a network, click Advanced."})
        EXPECT_TRUE(labels.contains(text)) << text;
}

// ---- Opening and the survey ----------------------------------------------------------

TEST_F(ConnectDialog, OpensWaitingForTheSurveyWithItsButtonsDisabled) {
    // Created directly, not through LiveDialog, whose constructor processes events while it waits
    // for the window. That could let the survey's result in before the initial state has been
    // examined.
    CConnectNetworkDlg dlg;
    ASSERT_TRUE(dlg.Create());
    // Nothing of the survey can have arrived: no event has been processed yet.
    orv::ResourceDialog& dialog = *dlg.GetDialog();
    auto* list = orv::dialogItem<QTreeWidget>(&dialog, IDC_NETWORK_LIST);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), kWaitText);
    EXPECT_TRUE(list->topLevelItem(0)->icon(0).isNull());
    EXPECT_TRUE(list->isHeaderHidden());
    EXPECT_EQ(list->columnCount(), 1);
    EXPECT_EQ(list->columnWidth(0), list->width() - 22);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list->iconSize(), QSize(16, 16));
    for (const int id : {IDOK, IDCANCEL, IDC_ADVANCED, IDC_NETWORK_KEY, IDC_CONFIRM_KEY})
        EXPECT_FALSE(orv::dialogItemWidget(&dialog, id)->isEnabled()) << id;
    for (const int id : {IDC_NETWORK_KEY, IDC_CONFIRM_KEY})
        EXPECT_EQ(orv::dialogItem<QLineEdit>(&dialog, id)->echoMode(), QLineEdit::Password);
    auto* check = orv::dialogItem<QCheckBox>(&dialog, IDC_IEEE8021X);
    // Unlike the push buttons and the key boxes, the check box can be used from the start.
    EXPECT_TRUE(check->isEnabled());
    EXPECT_FALSE(check->isChecked());
    // The dialog's timer is found by its object name, so renaming it breaks this lookup and the
    // one in the adapter removal test.
    auto* timer = dialog.findChild<QTimer*>("777");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 300);
    EXPECT_FALSE(dlg.SurveyDone());
}

// Icons have no comparison of their own, so both sides are rendered at the same size and converted
// to one pixel format; QImage equality then compares the pixels.
QImage ImageOf(const QIcon& icon) {
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST_F(ConnectDialog, TheSurveyFillsTheListAndEnablesTheButtons) {
    LiveDialog live;
    ASSERT_TRUE(live.WaitForSurvey());
    QTreeWidget* list = live.list();
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(0);
    EXPECT_EQ(rows.join(","), "OrvOffice,OrvSecure,OrvLegacy,OrvPeers,OrvLab");
    // Access points show icon 9002, ad hoc cells icon 9003.
    const QImage accessPoint = ImageOf(orv::loadIcon(IDI_ACCESS_POINT));
    const QImage adHoc = ImageOf(orv::loadIcon(IDI_AD_HOC));
    // Guards the comparisons below: if the icon failed to load, or both icons were the same
    // picture, matching rows would prove nothing.
    ASSERT_FALSE(accessPoint.isNull());
    ASSERT_NE(accessPoint, adHoc);
    EXPECT_EQ(ImageOf(live.Row("OrvOffice")->icon(0)), accessPoint);
    EXPECT_EQ(ImageOf(live.Row("OrvPeers")->icon(0)), adHoc);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    for (const int id : {IDOK, IDCANCEL, IDC_ADVANCED})
        EXPECT_TRUE(live.item(id)->isEnabled()) << id;
    EXPECT_FALSE(live.item(IDC_NETWORK_KEY)->isEnabled());
}

TEST_F(ConnectDialog, AnEmptySurveyLeavesTheListEmptyAndConnectFindsNothing) {
    ASSERT_TRUE(orv::devinstall::clearScenario());
    LiveDialog live;
    ASSERT_TRUE(live.WaitForSurvey());
    // Zero rows also shows that the waiting text was removed although no network came to replace
    // it.
    EXPECT_EQ(live.list()->topLevelItemCount(), 0);
    MessageWatch watch;
    live.Click(IDOK);
    ASSERT_TRUE(watch.shown());
    EXPECT_EQ(watch.box().text, "No wireless network was selected!\n");
    EXPECT_TRUE(live.dialog().isVisible());
}

TEST_F(ConnectDialog, ASurveyOfMoreThanAHundredShowsTheFirstHundred) {
    // All names are stored before any c_str() is taken. Growing this vector moves its strings, and
    // a short string keeps its characters inside the object, so pointers taken in the first loop
    // would dangle.
    std::vector<std::string> names;
    std::vector<Network> many;
    for (int i = 0; i < 120; ++i)
        names.push_back("Net" + std::to_string(1000 + i));
    for (const std::string& name : names)
        many.push_back({name.c_str(), 6, false, nullptr});
    LoadScenario(many);
    LiveDialog live;
    ASSERT_TRUE(live.WaitForSurvey());
    ASSERT_EQ(live.list()->topLevelItemCount(), OV_SURVEY_CAPACITY);
    // The names start at Net1000, so index 99 holds Net1099 and the last twenty, Net1100 to
    // Net1119, are left out.
    EXPECT_EQ(live.list()->topLevelItem(99)->text(0), "Net1099");
}

// ---- The click rule --------------------------------------------------------------------

TEST_F(ConnectDialog, TheKeyBoxesFollowTheSelectedNetworkByMouseOrKeyboard) {
    LiveDialog live;
    ASSERT_TRUE(live.WaitForSurvey());
    live.ClickRow("OrvSecure");
    EXPECT_TRUE(live.item(IDC_NETWORK_KEY)->isEnabled());
    EXPECT_TRUE(live.item(IDC_CONFIRM_KEY)->isEnabled());
    live.ClickRow("OrvOffice");
    EXPECT_FALSE(live.item(IDC_NETWORK_KEY)->isEnabled());
    EXPECT_FALSE(live.item(IDC_CONFIRM_KEY)->isEnabled());

    // Down moves the selection to OrvSecure: its key boxes open as for a
    // click, so that a keyboard user can type the key.
    live.list()->setFocus();
    QTest::keyClick(live.list(), Qt::Key_Down);
    QCoreApplication::processEvents();
    // value(0) gives null for an empty selection instead of failing on an index, and the ASSERT
    // confirms that the key press moved the selection before the key boxes are judged.
    ASSERT_EQ(live.list()->selectedItems().value(0), live.Row("OrvSecure"));
    EXPECT_TRUE(live.item(IDC_NETWORK_KEY)->isEnabled());
    EXPECT_TRUE(live.item(IDC_CONFIRM_KEY)->isEnabled());
    live.ClickRow("OrvPeers");
    EXPECT_TRUE(live.item(IDC_NETWORK_KEY)->isEnabled());
    QTest::keyClick(live.list(), Qt::Key_Down); // to OrvLab, which needs no key
    QCoreApplication::processEvents();
    EXPECT_FALSE(live.item(IDC_NETWORK_KEY)->isEnabled());
    EXPECT_FALSE(live.item(IDC_CONFIRM_KEY)->isEnabled());
}

TEST_F(ConnectDialog, AClickInAnEmptyPartOfTheListSaysNoSsidWasSelected) {
    LiveDialog live;
    ASSERT_TRUE(live.WaitForSurvey());
    // A row is selected first, so the message must come from where the next click lands and not
    // from a list in which nothing was ever selected.
    live.ClickRow("OrvSecure");
    QTreeWidget* list = live.list();
    // Room below the rows, inside the list.
    const int rowHeight = list->visualItemRect(list->topLevelItem(0)).height();
    // The five rows may fill the list as laid out. Six more row heights make sure there is blank
    // space below the last one, and the ASSERT further down checks that the chosen point is still
    // inside the viewport.
    list->setFixedHeight(list->height() + 6 * rowHeight);
    QCoreApplication::processEvents();
    list->scrollToTop();
    const QRect last = list->visualItemRect(list->topLevelItem(list->topLevelItemCount() - 1));
    const QPoint empty(list->viewport()->width() / 2, last.bottom() + 4);
    ASSERT_LT(empty.y(), list->viewport()->height());
    MessageWatch watch;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, empty);
    QCoreApplication::processEvents();
    ASSERT_TRUE(watch.shown());
    EXPECT_EQ(watch.box().text, "No SSID were selected!\n");
    // The application's default caption: the program's name.
    EXPECT_EQ(watch.box().caption, QGuiApplication::applicationDisplayName());
    EXPECT_EQ(watch.box().icon, QMessageBox::Warning);
}

// ---- Connect ------------------------------------------------------------------------------

TEST_F(ConnectDialog, ConnectWithoutASelectionSaysSoAndStaysOpen) {
    LiveDialog live;
    ASSERT_TRUE(live.WaitForSurvey());
    MessageWatch watch;
    live.Click(IDOK);
    ASSERT_TRUE(watch.shown());
    EXPECT_EQ(watch.box().text, "No wireless network was selected!\n");
    EXPECT_EQ(watch.box().caption, "Wireless configuration");
    EXPECT_EQ(watch.box().icon, QMessageBox::Critical);
    EXPECT_TRUE(live.dialog().isVisible());
    EXPECT_TRUE(StoredProfileValue(0).empty());
}

struct KeyCase {
    const char* name;
    const char* network;
    const char* key;
    const char* confirmation;
    bool accepted;
};

// Ten and twenty-six hex digits are accepted, which are 5 and 13 key bytes; 0, 9 and 12 are
// refused. In the last case 27 digits are typed, the final d is dropped by the box, and the
// remaining 26 equal the confirmation, so the key passes.
const KeyCase kKeyCases[] = {
    {"Empty", "OrvSecure", "", "", false},
    {"NineCharacters", "OrvSecure", "010203040", "010203040", false},
    {"TenCharacters", "OrvSecure", "0102030405", "0102030405", true},
    {"TwelveCharacters", "OrvSecure", "010203040506", "010203040506", false},
    {"TwentySixCharacters", "OrvLegacy", "101112131415161718191a1b1c", "101112131415161718191a1b1c",
     true},
    // The texts must be equal, not only their values.
    {"CaseDiffers", "OrvLegacy", "101112131415161718191a1b1c", "101112131415161718191A1B1C", false},
    {"Mismatch", "OrvSecure", "0102030405", "0102030406", false},
    {"ConfirmationMissing", "OrvSecure", "0102030405", "", false},
    {"TwentySevenIsCutToTwentySix", "OrvLegacy", "101112131415161718191a1b1cd",
     "101112131415161718191a1b1c", true},
};

class ConnectKeyTest : public ConnectDialog, public testing::WithParamInterface<KeyCase> {};

TEST_P(ConnectKeyTest, FollowsTheKeyRules) {
    const KeyCase& c = GetParam();
    LiveDialog live;
    ASSERT_TRUE(live.WaitForSurvey());
    live.ClickRow(c.network);
    live.TypeKeys(c.key, c.confirmation);
    // Armed for accepted keys too: an unexpected message is then dismissed and its text reported,
    // where it would otherwise block the click.
    MessageWatch watch;
    live.Click(IDOK);
    if (c.accepted) {
        EXPECT_FALSE(watch.shown()) << watch.box().text.toStdString();
        EXPECT_TRUE(live.ClosedWith(IDOK));
        // The star marks the default profile, so an accepted key leaves exactly "OrvSecure*" or
        // "OrvLegacy*" in a table that was empty before.
        EXPECT_EQ(StoredProfileSsids(), std::string(c.network) + "*");
    } else {
        ASSERT_TRUE(watch.shown());
        EXPECT_EQ(watch.box().text.toStdString(), kKeyLengthMessage);
        EXPECT_EQ(watch.box().caption, "Wireless configuration");
        EXPECT_EQ(watch.box().icon, QMessageBox::Critical);
        EXPECT_TRUE(live.dialog().isVisible());
        EXPECT_TRUE(StoredProfileValue(0).empty()) << "nothing is stored";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ConnectKeyTest, testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectDialog, PastedTextKeepsOnlyItsHexDigitsAndAShortKeyIsRefused) {
    LiveDialog live;
    ASSERT_TRUE(live.WaitForSurvey());
    live.ClickRow("OrvSecure");
    // The e of "key" is a hex digit and survives the filter along with 01020304. That makes nine
    // characters, one short of a valid key. Both boxes receive the same text, so the refusal is
    // due to the length and not to a mismatch.
    QGuiApplication::clipboard()->setText("my key: 0102-0304!");
    for (const int id : {IDC_NETWORK_KEY, IDC_CONFIRM_KEY}) {
        live.edit(id)->setFocus();
        QTest::keyClick(live.edit(id), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(live.edit(id)->text(), "e01020304") << id;
    }
    MessageWatch watch;
    live.Click(IDOK);
    ASSERT_TRUE(watch.shown());
    EXPECT_EQ(watch.box().text.toStdString(), kKeyLengthMessage);
    EXPECT_TRUE(StoredProfileValue(0).empty());
}

struct StoreCase {
    const char* name;
    const char* network;
    // Null means that nothing is typed; the key boxes stay disabled for such a network.
    const char* key;
    bool ieee8021x;
    Bytes stored; // the only profile, so the last one
};

// Both keys must stay above kStoreCases. That table calls StoredProfileBytes with them during
// static initialisation, which runs in order of definition within a source file.
const Bytes kKey64 = {1, 2, 3, 4, 5};
const Bytes kKey128 = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                       0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c};

const StoreCase kStoreCases[] = {
    // Bits 0, 2, 3 and the default mark 9.
    {"Wep64", "OrvSecure", "0102030405", false,
     StoredProfileBytes("OrvSecure", 0x020D, kKey64, true)},
    {"Wep128", "OrvLegacy", "101112131415161718191A1B1C", false,
     StoredProfileBytes("OrvLegacy", 0x020D, kKey128, true)},
    {"Wep64AdHoc", "OrvPeers", "0a0b0c0d0e", false,
     StoredProfileBytes("OrvPeers", 0x0205, {0x0a, 0x0b, 0x0c, 0x0d, 0x0e}, true)},
    {"Open", "OrvOffice", nullptr, false, StoredProfileBytes("OrvOffice", 0x020C, {}, true)},
    {"OpenWith8021x", "OrvLab", nullptr, true, StoredProfileBytes("OrvLab", 0x021C, {}, true)},
};

class ConnectStoreTest : public ConnectDialog, public testing::WithParamInterface<StoreCase> {};

TEST_P(ConnectStoreTest, StoresTheProfileAsTheDefaultAndAppliesIt) {
    const StoreCase& c = GetParam();
    LiveDialog live;
    ASSERT_TRUE(live.WaitForSurvey());
    live.ClickRow(c.network);
    if (c.key)
        live.TypeKeys(c.key, c.key);
    if (c.ieee8021x)
        live.Click(IDC_IEEE8021X);
    live.Click(IDOK);
    ASSERT_TRUE(live.ClosedWith(IDOK));
    EXPECT_EQ(StoredProfileValue(0), c.stored);
    // An empty second slot shows that the profile was written once.
    EXPECT_TRUE(StoredProfileValue(1).empty());
    // Applied: the adapter is set for the network and joins it.
    EXPECT_EQ(AdapterSsid(), c.network);
    // Joining takes time after the settings are changed, so the link state is polled while events
    // run, whereas the adapter's configured name is checked at once.
    const bool joined = QTest::qWaitFor(
        [&] {
            // Reset on every poll to values that cannot pass, so a call that fills in nothing
            // counts as not joined. The zeroed buffer is also a valid empty string.
            int state = -1, type = -1;
            char ssid[OV_SSID_BUFFER] = {};
            OV_GetStatusLinkInfo(&state, &type, ssid, nullptr);
            return (state == 1 || state == 2) && std::string(ssid) == c.network;
        },
        orv::test::kWaitMs);
    EXPECT_TRUE(joined);
}

INSTANTIATE_TEST_SUITE_P(Table, ConnectStoreTest, testing::ValuesIn(kStoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectDialog, AStoredNetworkIsReplacedInPlaceANewOneAppendedAndMadeDefault) {
    Store({"OrvOffice", "Home", "OrvSecure", "Lab"});
    {
        LiveDialog live;
        ASSERT_TRUE(live.WaitForSurvey());
        live.ClickRow("OrvSecure");
        live.TypeKeys("0102030405", "0102030405");
        live.Click(IDOK);
        ASSERT_TRUE(live.ClosedWith(IDOK));
    }
    EXPECT_EQ(StoredProfileSsids(), "OrvOffice,Home,OrvSecure*,Lab");
    // The last argument is false because Lab still follows this profile; in the single-profile
    // cases above it is true.
    EXPECT_EQ(StoredProfileValue(2), StoredProfileBytes("OrvSecure", 0x020D, kKey64, false));
    {
        LiveDialog live;
        ASSERT_TRUE(live.WaitForSurvey());
        // The stored "Lab" is a different name from "OrvLab", so this network has to be appended
        // as a fifth entry, and the default mark moves to it from OrvSecure.
        live.ClickRow("OrvLab");
        live.Click(IDOK);
        ASSERT_TRUE(live.ClosedWith(IDOK));
    }
    EXPECT_EQ(StoredProfileSsids(), "OrvOffice,Home,OrvSecure,Lab,OrvLab*");
}

TEST_F(ConnectDialog, AFullProfileTableRefusesANewNetworkAndLosesNothing) {
    std::vector<std::string> hundred;
    // Fills the table to its capacity with names the survey does not contain, so connecting to
    // OrvOffice would need a new slot and cannot replace an existing entry.
    for (int i = 0; i < kProfileCapacity; ++i)
        hundred.push_back("Stored" + std::to_string(i));
    Store(hundred);
    const std::string before = StoredProfileSsids();
    LiveDialog live;
    ASSERT_TRUE(live.WaitForSurvey());
    live.ClickRow("OrvOffice");
    MessageWatch watch;
    live.Click(IDOK);
    ASSERT_TRUE(watch.shown());
    EXPECT_EQ(watch.box().text, CConnectNetworkDlg::kProfileTableFullMessage);
    EXPECT_EQ(watch.box().caption, "Wireless configuration");
    EXPECT_TRUE(live.dialog().isVisible());
    EXPECT_EQ(StoredProfileSsids(), before);
    // Not applied either: the adapter keeps the network it was set to.
    EXPECT_EQ(AdapterSsid(), "ANY");
}

// ---- Closing ------------------------------------------------------------------------------

TEST_F(ConnectDialog, AdvancedRequestsTheLaunchAndClosesLikeCancel) {
    LiveDialog live;
    ASSERT_TRUE(live.WaitForSurvey());
    // Checked before the click to show that the request comes from the button and was not left
    // over from an earlier test.
    EXPECT_FALSE(applet::LaunchRequested());
    live.Click(IDC_ADVANCED);
    EXPECT_TRUE(applet::LaunchRequested());
    EXPECT_TRUE(live.ClosedWith(IDCANCEL));
    EXPECT_TRUE(StoredProfileValue(0).empty());
}

TEST_F(ConnectDialog, RemovingTheAdapterClosesIt) {
    LiveDialog live;
    ASSERT_TRUE(orv::devinstall::setPlugged("wlan0", false));
    EXPECT_TRUE(live.ClosedWith(IDCANCEL));
    // The hidden dialog object still exists here, so its timer can be found and shown to have
    // stopped.
    EXPECT_FALSE(live.dialog().findChild<QTimer*>("777")->isActive());
}

TEST_F(ConnectDialog, ClosedDuringTheSurveyItClosesAtOnceAndTheSurveyTouchesNothing) {
    SetScanDwell(1000); // the longest survey the adapter makes
    {
        CConnectNetworkDlg dlg;
        // Armed before DoModal, which does not return until the dialog is closed from inside its
        // own loop.
        OnModal<QDialog> closeAtOnce([](QDialog& dialog) { dialog.reject(); });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_FALSE(dlg.SurveyDone());
    } // the dialog object is gone while its survey still runs
    // The second dialog is closed but its object is kept, so a late survey result would have a
    // live list to change. The single row expected at the end is the waiting text.
    LiveDialog live;
    live.dialog().reject();
    EXPECT_FALSE(live.dialog().isVisible());
    // Join first, then process events: anything the survey thread posts is in the queue only once
    // it has finished, so the reverse order could miss it and pass without testing anything.
    applet::JoinModuleThreads();
    QCoreApplication::processEvents();
    EXPECT_FALSE(live.dlg().SurveyDone());
    EXPECT_EQ(live.list()->topLevelItemCount(), 1);
}

TEST_F(ConnectDialog, TheKeyBoxesAreWipedWhenItCloses) {
    LiveDialog live;
    ASSERT_TRUE(live.WaitForSurvey());
    live.ClickRow("OrvSecure");
    // The two texts differ on purpose: Cancel closes without applying the key rules, and the boxes
    // are emptied all the same.
    live.TypeKeys("0102030405", "01020304");
    live.Click(IDCANCEL);
    ASSERT_TRUE(live.ClosedWith(IDCANCEL));
    EXPECT_TRUE(live.edit(IDC_NETWORK_KEY)->text().isEmpty());
    EXPECT_TRUE(live.edit(IDC_CONFIRM_KEY)->text().isEmpty());
    EXPECT_TRUE(StoredProfileValue(0).empty());
}

TEST_F(ConnectDialog, OnlyTheGuiThreadMayRunIt) {
    CConnectNetworkDlg dlg;
    // The async policy forces a second thread; the default policy could defer the call and run it
    // on this thread inside get(). As get() blocks the GUI thread, DoModal has to return without
    // needing its event loop.
    EXPECT_EQ(std::async(std::launch::async, [&] { return dlg.DoModal(); }).get(), -1);
}

TEST_F(ConnectDialog, WithoutTheTemplateItIsNotShown) {
    // Static because the table is installed by pointer and stays installed after this test
    // returns, until the next SetUp replaces it.
    static const orv::res::ResourceTable empty{orv::res::kTableLayout, {}, {}, {}, {}, {}};
    orv::res::setProgramTable(&empty);
    CConnectNetworkDlg dlg;
    EXPECT_FALSE(dlg.Create());
    EXPECT_EQ(dlg.DoModal(), -1);
}

} // namespace
