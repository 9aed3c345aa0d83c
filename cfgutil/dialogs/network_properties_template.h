// Dialog 142, "Wireless network properties": the template as constant data, so
// that the utility's and the applet's resource tables (and their satellites)
// can each carry it under the same number.
#pragma once

#include "platform/win32/resources.h"
#include "platform/win32/win_ui.h"

namespace network_properties {

// Has to equal IDD_NETWORK_PROPERTIES, which a static_assert in cfgutil_resources.cpp checks; the
// dialog class loads its template by this number.
inline constexpr UINT kDialogId = 142;

// Items the dialog's code addresses.
inline constexpr int kKeyEdit = 1017;
inline constexpr int kConfirmEdit = 1018;
inline constexpr int kSsidEdit = 1020;
// Inverse of the profile's flag: ticked means kProfileInfrastructure is clear, both when the
// dialog is filled and on OK.
inline constexpr int kAdHocCheck = 1021;
// Filled at run time with 1 to 4, while the profile stores the position: the entry shown as 3 is
// stored as 2.
inline constexpr int kKeyIndexList = 1027;
inline constexpr int k8021xCheck = 1028;
// A click here enables or greys the key index, both key boxes and the shared check.
inline constexpr int kWepCheck = 1029;
inline constexpr int kSharedCheck = 1030;

inline constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
inline constexpr DWORD kLabel = SS_LEFT | kChild;
inline constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | kChild;
// BS_AUTOCHECKBOX flips its own tick, so the click handler only reads the new state.
inline constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP | kChild;

} // namespace network_properties

// Places and sizes are in dialog units, with margins of 7: the SSID edit ends at 85 + 130 = 215,
// as do the group box and Cancel, in a dialog 222 wide. Labels share IDC_STATIC because the
// dialog's code never looks them up. The ad hoc sentence runs over two lines, so its check box
// holds the first part and a label 11 units lower the rest.
inline constexpr orv::res::DialogItem kNetworkPropertiesItems[] = {
    {"Network Name(SSID):", IDC_STATIC, "STATIC", network_properties::kLabel, 7, 15, 71, 8},
    {"", network_properties::kSsidEdit, "EDIT", network_properties::kEdit, 85, 13, 130, 14},
    {"Wireless network key(WEP)", IDC_STATIC, "BUTTON", BS_GROUPBOX | network_properties::kChild, 7,
     34, 208, 120},
    {"This network requires a key for the following:", IDC_STATIC, "STATIC",
     network_properties::kLabel, 13, 47, 146, 8},
    {"Data encryption(WEP enabled)", network_properties::kWepCheck, "BUTTON",
     network_properties::kCheck, 23, 63, 115, 10},
    {"Network Authentication(Shared mode)", network_properties::kSharedCheck, "BUTTON",
     network_properties::kCheck, 23, 77, 139, 10},
    {"Network key:", IDC_STATIC, "STATIC", network_properties::kLabel, 13, 97, 44, 8},
    {"", network_properties::kKeyEdit, "EDIT", network_properties::kEdit | ES_PASSWORD, 88, 94, 120,
     14},
    {"Confirm network key:", IDC_STATIC, "STATIC", network_properties::kLabel, 13, 113, 70, 8},
    {"", network_properties::kConfirmEdit, "EDIT", network_properties::kEdit | ES_PASSWORD, 88, 111,
     120, 14},
    {"Key index (advanced):", IDC_STATIC, "STATIC", network_properties::kLabel, 13, 136, 74, 8},
    {"", network_properties::kKeyIndexList, "COMBOBOX",
     CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | network_properties::kChild, 88, 134, 32, 49},
    {"Enable IEEE 802.1x authentication for this network", network_properties::k8021xCheck,
     "BUTTON", network_properties::kCheck, 7, 159, 179, 10},
    {"This is a computer-to-computer(ad hoc) network; wireless", network_properties::kAdHocCheck,
     "BUTTON", network_properties::kCheck, 7, 170, 198, 10},
    {"access points are not used.", IDC_STATIC, "STATIC", network_properties::kLabel, 19, 181, 89,
     8},
    {"OK", IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP | network_properties::kChild, 110, 200, 50,
     14},
    {"Cancel", IDCANCEL, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP | network_properties::kChild, 165,
     200, 50, 14},
};

// At the scale of the About page, which has the same font (177 by 183 units for 266 by 298
// pixels), this is roughly 333 by 360 pixels.
inline constexpr orv::res::DialogTemplate kNetworkPropertiesDialog{
    network_properties::kDialogId,
    0,
    0,
    222,
    221,
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    "Wireless network properties",
    8,
    "Tahoma",
    kNetworkPropertiesItems,
};
