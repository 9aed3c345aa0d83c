// Dialog 9005, "Connect to Wireless Network": the template as constant data,
// so that the applet's resource table and a language library carry the same.
#pragma once

#include "applet/resource_ids.h"
#include "platform/win32/resources.h"
#include "platform/win32/win_ui.h"

namespace connect_network {

// Part of each item's style in the table below, so the items appear together with the dialog and
// need no showing of their own.
inline constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
inline constexpr DWORD kLabel = SS_LEFT | kChild;
// The key boxes start disabled. The dialog enables them once the selected network needs a WEP key,
// so a key can't be typed for a network that takes none.
inline constexpr DWORD kKeyEdit =
    ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_DISABLED | kChild;
// Advanced and Cancel start disabled, as Connect does in the table, until OnSurveyDone enables the
// three by id. Another button given this style stays grey unless its id joins that list.
inline constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED | kChild;
// Single selection lets the dialog treat the first selected row as the chosen network.
// LVS_SHOWSELALWAYS keeps that row marked while the focus is in the key boxes.
inline constexpr DWORD kNetworkList = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
                                      LVS_NOCOLUMNHEADER | WS_BORDER | WS_TABSTOP | kChild;

} // namespace connect_network

// Each entry gives text, id, window class, style, then x, y, width and height. The list (7 + 220),
// the key boxes (82 + 145) and Cancel (177 + 50) all end at 227, which leaves a margin of 7 in the
// dialog's width of 234.
inline constexpr orv::res::DialogItem kConnectNetworkItems[] = {
    {"The following wireless network(s) are available. To access a", IDC_STATIC, "STATIC",
     connect_network::kLabel, 7, 6, 192, 8},
    {"wireless network, select it from the list, and then click Connect.", IDC_STATIC, "STATIC",
     connect_network::kLabel, 7, 15, 203, 8},
    {"Available wireless Networks:", IDC_STATIC, "STATIC", connect_network::kLabel, 7, 32, 92, 8},
    {"", IDC_NETWORK_LIST, "SysListView32", connect_network::kNetworkList, 7, 44, 220, 35},
    {"This wireless network require the use of a network key(WEP). To", IDC_STATIC, "STATIC",
     connect_network::kLabel, 7, 83, 207, 11},
    {"access the network, type the key, then click Connect.", IDC_STATIC, "STATIC",
     connect_network::kLabel, 7, 92, 174, 8},
    {"Network key:", IDC_STATIC, "STATIC", connect_network::kLabel, 7, 107, 44, 8},
    {"", IDC_NETWORK_KEY, "EDIT", connect_network::kKeyEdit, 82, 105, 145, 12},
    {"Confirm network key:", IDC_STATIC, "STATIC", connect_network::kLabel, 7, 122, 70, 8},
    {"", IDC_CONFIRM_KEY, "EDIT", connect_network::kKeyEdit, 82, 121, 145, 12},
    {"Enable IEEE 802.1x authentication for this network", IDC_IEEE8021X, "BUTTON",
     BS_AUTOCHECKBOX | WS_TABSTOP | connect_network::kChild, 23, 139, 179, 10},
    {"If you are having difficulty connecting to a network, click Advanced.", IDC_STATIC, "STATIC",
     connect_network::kLabel, 7, 155, 220, 8},
    {"Advanced", IDC_ADVANCED, "BUTTON", connect_network::kButton, 7, 174, 50, 14},
    {"Connect", IDOK, "BUTTON",
     BS_DEFPUSHBUTTON | WS_TABSTOP | WS_DISABLED | connect_network::kChild, 121, 174, 50, 14},
    {"Cancel", IDCANCEL, "BUTTON", connect_network::kButton, 177, 174, 50, 14},
};

// The size is in dialog units, which scale with the font named here, so another font or point size
// changes the dialog's size on screen.
inline constexpr orv::res::DialogTemplate kConnectNetworkDialog{
    IDD_CONNECT_NETWORK,
    0,
    0,
    234,
    198,
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    "Connect to Wireless Network",
    8,
    "Tahoma",
    kConnectNetworkItems,
};
