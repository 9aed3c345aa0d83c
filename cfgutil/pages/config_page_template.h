// Dialog 137, the Config page: the template as constant data, so that the
// utility's resource table and a language library can each carry it under
// the same number, with the item ids the page's code addresses.
#pragma once

#include "platform/win32/resources.h"
#include "platform/win32/win_ui.h"

namespace config_page {

inline constexpr UINT kDialogId = 137;

inline constexpr int kRefresh = 1004;
inline constexpr int kNetworkList = 1005;
inline constexpr int kProfileList = 1006;
inline constexpr int kAdd = 1007;
inline constexpr int kRemove = 1008;
inline constexpr int kSetDefault = 1010;
inline constexpr int kConfigure = 1019;
inline constexpr int kNetworksGroup = 1034;
inline constexpr int kProfilesGroup = 1035;
inline constexpr int kNetworksHint = 1036;
inline constexpr int kProfilesHint = 1037;

inline constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
inline constexpr DWORD kPage = DS_CONTROL | DS_SETFONT | kChild;
inline constexpr DWORD kGroup = BS_GROUPBOX | kChild;
inline constexpr DWORD kLabel = SS_LEFT | kChild;
inline constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP | kChild;
// Report view, one selection that stays shown, no column header.
inline constexpr DWORD kList = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER |
                               WS_BORDER | WS_TABSTOP | kChild;

// The page is 181 x 209 dialog units.
inline constexpr short kWidth = 181;
inline constexpr short kHeight = 209;

} // namespace config_page

inline constexpr orv::res::DialogItem kConfigPageItems[] = {
    {"Available Wireless Network(s)", config_page::kNetworksGroup, "BUTTON", config_page::kGroup, 3,
     5, 171, 65},
    {"To connect to an available network, click Configure.", config_page::kNetworksHint, "STATIC",
     config_page::kLabel, 8, 17, 166, 8},
    {"", config_page::kNetworkList, "SysListView32", config_page::kList, 9, 28, 118, 36},
    {"Configure", config_page::kConfigure, "BUTTON", config_page::kButton, 131, 32, 37, 14},
    {"Refresh", config_page::kRefresh, "BUTTON", config_page::kButton, 131, 48, 37, 14},
    {"Available Profile(s)", config_page::kProfilesGroup, "BUTTON", config_page::kGroup, 3, 83, 171,
     81},
    {"Double click to edit selected profile.", config_page::kProfilesHint, "STATIC",
     config_page::kLabel, 9, 94, 114, 8},
    {"", config_page::kProfileList, "SysListView32", config_page::kList, 9, 104, 159, 36},
    {"Add", config_page::kAdd, "BUTTON", config_page::kButton, 19, 145, 43, 14},
    {"Remove", config_page::kRemove, "BUTTON", config_page::kButton, 66, 145, 43, 14},
    {"Set Default", config_page::kSetDefault, "BUTTON", config_page::kButton, 113, 145, 43, 14},
};

inline constexpr orv::res::DialogTemplate kConfigPageDialog{
    config_page::kDialogId,
    0,
    0,
    config_page::kWidth,
    config_page::kHeight,
    config_page::kPage,
    "",
    8,
    "Tahoma",
    kConfigPageItems,
};
