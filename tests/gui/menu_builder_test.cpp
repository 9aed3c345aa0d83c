/*
 * Builds menus from resource tables and reads them back as flat lists of text, command id, enabled
 * and checked state. Some tests load the tray menu by id through the program table that the
 * fixture installs; others hand a constant table straight to the builder, which reaches nested
 * popups and the default item. Lookup by command and the triggered signal are checked on the built
 * menus, and a small parameter table covers the loads that must give null.
 */
#include "platform/gui/menu_builder.h"
#include "platform/win32/win_ui.h"

#include "tests/support/resource_tables/test_resources.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace orv::res;

// One menu item in comparable form. The defaulted equality compares all four fields, so a row that
// differs in one state alone still fails.
struct Entry {
    std::string text; // "-" for a separator, "> title" for a submenu
    UINT id;
    bool enabled;
    bool checked;

    bool operator==(const Entry&) const = default;
};

// Lets a failed comparison print readable entries. It stands in the same namespace as Entry, where
// argument-dependent lookup finds it from inside the test framework.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << '{' << e.text << ", " << e.id << (e.enabled ? "" : ", grayed")
               << (e.checked ? ", checked" : "") << '}';
}

// Lists one level of the menu; a submenu appears as a single entry and has to be listed by a call
// of its own. Texts keep their ampersands and tab, so the comparison also covers mnemonics and
// shortcut text.
std::vector<Entry> entriesOf(const QMenu& menu) {
    std::vector<Entry> entries;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator())
            entries.push_back({"-", 0, true, false});
        else if (action->menu())
            entries.push_back({"> " + action->text().toStdString(), orv::commandId(action),
                               action->isEnabled(), false});
        else
            entries.push_back({action->text().toStdString(), orv::commandId(action),
                               action->isEnabled(), action->isChecked()});
    }
    return entries;
}

class MenuBuilderTest : public testing::Test {
protected:
    void SetUp() override { orv::res::setProgramTable(&orv::test::programResources()); }
};

TEST_F(MenuBuilderTest, FirstSubmenuOfTheTrayMenu) {
    const auto menu = orv::loadSubMenu(orv::test::kTrayMenu, 0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), "Menu");
    const std::vector<Entry> expected = {
        {"Close", 32771, true, false},
        {"About QZKT4-08 ...", 32772, true, false},
        {"-", 0, true, false},
        {"Config/Link Status", 32773, true, false},
    };
    EXPECT_EQ(entriesOf(*menu), expected);
}

// The item tables are written from the innermost outwards, because a popup row refers to the table
// of its children, which must already be declared.
constexpr MenuItem kConnectItems[] = {
    {"&Connect\tCtrl+K", 40001, MF_STRING | MF_DEFAULT},
    {"&Disconnect", 40002, MF_GRAYED},
};

constexpr MenuItem kViewItems[] = {
    {"&Status", 40010, MF_CHECKED},
    {"S&tatistics", 40011, MF_STRING},
    {nullptr, 0, MF_SEPARATOR},
    {"&Network", 0, MF_POPUP, kConnectItems},
};

// The last popup is grayed and has no children, yet it is still expected as a submenu: entriesOf
// lists it with the "> " mark.
constexpr MenuItem kBar[] = {
    {"&File", 0, MF_POPUP, kViewItems},
    {"&Exit", 40099, MF_STRING},
    {"&Help", 0, MF_POPUP | MF_GRAYED, {}},
};

TEST_F(MenuBuilderTest, ItemsKeepIdsTextsAndStates) {
    const auto menu = orv::buildMenu(kBar);
    EXPECT_EQ(entriesOf(*menu), (std::vector<Entry>{
                                    {"> &File", 0, true, false},
                                    {"&Exit", 40099, true, false},
                                    {"> &Help", 0, false, false},
                                }));
    // The popup is fetched by position, as popups carry command id 0 and cannot be told apart by
    // id.
    const QMenu* file = menu->actions().at(0)->menu();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(entriesOf(*file), (std::vector<Entry>{
                                    {"&Status", 40010, true, true},
                                    {"S&tatistics", 40011, true, false},
                                    {"-", 0, true, false},
                                    {"> &Network", 0, true, false},
                                }));
    const QMenu* network = file->actions().at(3)->menu();
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(entriesOf(*network), (std::vector<Entry>{
                                       {"&Connect\tCtrl+K", 40001, true, false},
                                       {"&Disconnect", 40002, false, false},
                                   }));
    EXPECT_EQ(network->defaultAction(), network->actions().at(0));
}

TEST_F(MenuBuilderTest, CommandsAreFoundInSubmenus) {
    const auto menu = orv::buildMenu(kBar);
    const QAction* connect = orv::findMenuCommand(*menu, 40001);
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(connect->text(), "&Connect\tCtrl+K");
    EXPECT_EQ(orv::findMenuCommand(*menu, 12345), nullptr);
    EXPECT_EQ(orv::findMenuCommand(*menu, 0), nullptr) << "separators and popups have no command";
}

TEST_F(MenuBuilderTest, TriggeredActionCarriesItsCommand) {
    const auto menu = orv::loadSubMenu(orv::test::kTrayMenu);
    ASSERT_NE(menu, nullptr);
    // The spy has to be attached before the action is triggered, as it records only signals sent
    // after it was made. The signal's single argument is the action, from which the command id is
    // read back.
    QSignalSpy triggered(menu.get(), &QMenu::triggered);
    orv::findMenuCommand(*menu, 32773)->trigger();
    ASSERT_EQ(triggered.count(), 1);
    EXPECT_EQ(orv::commandId(triggered.at(0).at(0).value<QAction*>()), 32773u);
}

struct Missing {
    const char* name;
    UINT menu;
    int index;
};

// The tray menu has one top-level item, so index 1 is the first one past the end.
const Missing kMissing[] = {
    {"NoSuchMenu", 4242, 0},
    {"IndexBeyondTheItems", orv::test::kTrayMenu, 1},
    {"NegativeIndex", orv::test::kTrayMenu, -1},
};

// Deriving from the fixture keeps its SetUp, so the rows with a bad index fail on the index and
// not for want of a resource table.
class MissingSubMenuTest : public MenuBuilderTest, public testing::WithParamInterface<Missing> {};

TEST_P(MissingSubMenuTest, GivesNull) {
    EXPECT_EQ(orv::loadSubMenu(GetParam().menu, GetParam().index), nullptr);
}

// The row names become part of the test names, which may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, MissingSubMenuTest, testing::ValuesIn(kMissing),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
