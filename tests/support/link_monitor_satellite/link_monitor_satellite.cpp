// A satellite resource library for the link monitor, in another wording: it
// carries every resource number the link monitor loads, so that tests can see
// which source each resource came from.
#include "monitor/resource_ids.h"
#include "monitor/tray_icons.h"
#include "platform/win32/resources.h"
#include "platform/win32/win_ui.h"

namespace {

using namespace orv::res;

constexpr StringEntry kStrings[] = {
    {IDR_MAINFRAME, "OrvWake\n\nOrvWak\n\n\nOrvWake.Document\nOrvWak Document"},
    {IDS_TRAY_TIP, "Orventa 802.11b WLAN (satellite wording)"},
    {IDS_HIDE_WHEN_ALL_DISABLED, "1"},
    {AFX_IDS_APP_TITLE, "OrvWake"},
};

constexpr DialogItem kAboutItems[] = {
    {"#128", IDC_STATIC, "STATIC", SS_ICON | WS_CHILD | WS_VISIBLE, 11, 17, 20, 20},
    {"QZ-Wake 1.1 (satellite)", IDC_STATIC, "STATIC", SS_LEFT | WS_CHILD | WS_VISIBLE, 40, 10, 119,
     8},
    {"Fine", IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 178, 7, 50, 14},
};

constexpr DialogTemplate kDialogs[] = {
    {IDD_ABOUTBOX, 0, 0, 235, 55, DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
     "About (satellite)", 9, "DejaVu Sans", kAboutItems},
};

constexpr MenuItem kTrayItems[] = {
    {"Hide", ID_TRAY_CLOSE, MF_STRING},
    {"About ...", ID_TRAY_ABOUT, MF_STRING},
    {nullptr, 0, MF_SEPARATOR},
    {"Configure", ID_TRAY_CONFIG, MF_STRING},
};

constexpr MenuItem kTrayMenuBar[] = {{"Menu", 0, MF_POPUP, kTrayItems}};
constexpr MenuResource kMenus[] = {{IDR_TRAY_MENU, kTrayMenuBar}};

const ResourceTable kTable{kTableLayout, kStrings, kDialogs, kMenus, kTrayIconSet, {}};

} // namespace

extern "C" __attribute__((visibility("default"))) const ResourceTable* OrvResourceTable() {
    return &kTable;
}
