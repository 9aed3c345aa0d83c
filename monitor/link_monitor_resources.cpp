/*
 * Holds the program's texts, dialogs and tray menu as constant tables, joined at the end in
 * kLinkMonitorResources. main hands that table to setProgramTable, and the frame, the view and the
 * credentials dialog then load entries by number. A number changed here must therefore change in
 * the code that loads it.
 */
#include "monitor/link_monitor_resources.h"

#include "monitor/resource_ids.h"
#include "monitor/tray_icons.h"
#include "platform/win32/win_ui.h"
#include "monitor/eap_md5_dlg.h"

namespace {

using namespace orv::res;

// The supplicant's credentials dialog loads this template by number.
static_assert(IDD_EAP_MD5 == CEapMd5Dlg::kDialogId);

// The frame's caption takes IDR_MAINFRAME up to its first line break, here "OrvWake". The view's
// buffer holds 63 characters of the tip. IDS_HIDE_WHEN_ALL_DISABLED goes through atoi, and only 1
// hides the icon while all adapters are disabled.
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

constexpr DWORD kEditStyle = ES_AUTOHSCROLL | WS_BORDER | WS_CHILD | WS_VISIBLE | WS_TABSTOP;
constexpr DWORD kLabelStyle = SS_LEFT | WS_CHILD | WS_VISIBLE;

// The edits' numbers 1001, 1002 and 1003 must equal kUserNameEdit, kPasswordEdit and kDomainEdit
// in CEapMd5Dlg; the assertion above covers the dialog's number alone.
constexpr DialogItem kEapMd5Items[] = {
    {"Please input User information to authenticate", IDC_STATIC, "STATIC", kLabelStyle, 7, 7, 173,
     8},
    {"User Name :", IDC_STATIC, "STATIC", kLabelStyle, 7, 24, 48, 8},
    {"", 1001, "EDIT", kEditStyle, 60, 22, 120, 12},
    {"Password :", IDC_STATIC, "STATIC", kLabelStyle, 7, 42, 48, 8},
    {"", 1002, "EDIT", kEditStyle | ES_PASSWORD, 60, 40, 120, 12},
    {"Domain :", IDC_STATIC, "STATIC", kLabelStyle, 7, 60, 48, 8},
    {"", 1003, "EDIT", kEditStyle, 60, 58, 120, 12},
    {"OK", IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP, 38, 78,
     50, 14},
    {"Cancel", IDCANCEL, "BUTTON", BS_PUSHBUTTON | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 98, 78, 50,
     14},
};

constexpr DialogTemplate kDialogs[] = {
    {IDD_ABOUTBOX, 0, 0, 235, 55, DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
     "About OrvWake", 9, "新細明體", kAboutItems},
    {IDD_EAP_MD5, 0, 0, 187, 98, DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
     "EAP-MD5 Authentication", 8, "Tahoma", kEapMd5Items},
};

constexpr MenuItem kTrayItems[] = {
    {"Close", ID_TRAY_CLOSE, MF_STRING},
    {"About QZKT4-08 ...", ID_TRAY_ABOUT, MF_STRING},
    {nullptr, 0, MF_SEPARATOR},
    {"Config/Link Status", ID_TRAY_CONFIG, MF_STRING},
};

// The view loads submenu 0 of this bar, so the popup has to stay first.
constexpr MenuItem kTrayMenuBar[] = {
    {"Menu", 0, MF_POPUP, kTrayItems},
};

constexpr MenuResource kMenus[] = {
    {IDR_TRAY_MENU, kTrayMenuBar},
};

} // namespace

const ResourceTable kLinkMonitorResources{kTableLayout, kStrings,     kDialogs,
                                          kMenus,       kTrayIconSet, {}};
