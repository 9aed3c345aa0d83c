#include "monitor/link_monitor_resources.h"

#include "monitor/resource_ids.h"
#include "monitor/tray_icons.h"
#include "platform/win_ui.h"

namespace {

using namespace orv::res;

constexpr StringEntry kStrings[] = {
    {IDR_MAINFRAME, "OrvWake\n\nOrvWak\n\n\nOrvWake.Document\nOrvWak Document"},
    {IDS_TRAY_TIP, "Orventa 802.11b Wireless Adapter"},
    {IDS_HIDE_WHEN_ALL_DISABLED, "0"},
    {AFX_IDS_APP_TITLE, "OrvWake"},
};

constexpr DialogItem kAboutItems[] = {
    {"#128", IDC_STATIC, "STATIC", SS_ICON | WS_CHILD | WS_VISIBLE, 11, 17, 20, 20},
    {"QZ-Wake Version 1.1", IDC_STATIC, "STATIC", SS_LEFT | SS_NOPREFIX | WS_CHILD | WS_VISIBLE, 40,
     10, 119, 8},
    {"OK", IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP, 178, 7,
     50, 14},
};

constexpr DialogTemplate kDialogs[] = {
    {IDD_ABOUTBOX, 0, 0, 235, 55, DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
     "About OrvWake", 9, "新細明體", kAboutItems},
};

constexpr MenuItem kTrayItems[] = {
    {"Close", ID_TRAY_CLOSE, MF_STRING},
    {"About QZKT4-08 ...", ID_TRAY_ABOUT, MF_STRING},
    {nullptr, 0, MF_SEPARATOR},
    {"Config/Link Status", ID_TRAY_CONFIG, MF_STRING},
};

constexpr MenuItem kTrayMenuBar[] = {
    {"Menu", 0, MF_POPUP, kTrayItems},
};

constexpr MenuResource kMenus[] = {
    {IDR_TRAY_MENU, kTrayMenuBar},
};

} // namespace

const ResourceTable kLinkMonitorResources{kTableLayout, kStrings,     kDialogs,
                                          kMenus,       kTrayIconSet, {}};
