// A language library "CplLang.dll" for the applet's tests, in German: tests
// see that the connect dialog comes from it once it loads.
#include "applet/applet_icons.h"
#include "applet/resource_ids.h"
#include "platform/win32/resources.h"
#include "platform/win32/win_ui.h"

namespace {

using namespace orv::res;

// Builds a German resource table from constant arrays and hands it out through one exported
// function. The dialog and its controls carry the applet's own identifiers, so code that finds
// them by id works unchanged while texts and positions come from here.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kLabel = SS_LEFT | kChild;
constexpr DWORD kKeyEdit =
    ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_DISABLED | kChild;
// Buttons start disabled, Cancel included, as do the key fields; the applet tests wait for a
// button to be enabled before they click it.
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED | kChild;

// The last four numbers are x, y, width and height. The right edges line up with the 7-unit margin
// of the 234-unit dialog: the list ends at 7 + 220 = 227, Cancel at 177 + 50 = 227.
constexpr DialogItem kItems[] = {
    {"Verfügbare Drahtlosnetzwerke:", IDC_STATIC, "STATIC", kLabel, 7, 32, 120, 8},
    {"", IDC_NETWORK_LIST, "SysListView32",
     LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER | WS_BORDER | WS_TABSTOP |
         kChild,
     7, 44, 220, 35},
    {"Netzwerkschlüssel:", IDC_STATIC, "STATIC", kLabel, 7, 107, 70, 8},
    {"", IDC_NETWORK_KEY, "EDIT", kKeyEdit, 82, 105, 145, 12},
    {"Bestätigen:", IDC_STATIC, "STATIC", kLabel, 7, 122, 70, 8},
    {"", IDC_CONFIRM_KEY, "EDIT", kKeyEdit, 82, 121, 145, 12},
    {"IEEE 802.1x-Authentifizierung verwenden", IDC_IEEE8021X, "BUTTON",
     BS_AUTOCHECKBOX | WS_TABSTOP | kChild, 23, 139, 179, 10},
    {"Erweitert", IDC_ADVANCED, "BUTTON", kButton, 7, 174, 50, 14},
    {"Verbinden", IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_DISABLED | kChild, 121, 174,
     50, 14},
    {"Abbrechen", IDCANCEL, "BUTTON", kButton, 177, 174, 50, 14},
};

constexpr DialogTemplate kDialogs[] = {
    {IDD_CONNECT_NETWORK, 0, 0, 234, 198,
     DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
     "Mit einem Drahtlosnetzwerk verbinden", 8, "Tahoma", kItems},
};

constexpr StringEntry kStrings[] = {
    {IDS_APPLET_NAME, "QZKT408  Dienstprogramm"},
    {IDS_APPLET_INFO, "Palimera 802.11b Drahtlosadapter"},
};

} // namespace

// C linkage and default visibility keep the plain name findable in the loaded library. The table
// is static and refers to static arrays, so the pointer stays good as long as the library is
// loaded.
extern "C" __attribute__((visibility("default"))) const ResourceTable* OrvResourceTable() {
    static const ResourceTable table{kTableLayout, kStrings, kDialogs, {}, kAppletIconSet, {}};
    return &table;
}
