// Dialog 141, the Advanced Config page: the template as constant data, so
// that the utility's resource table and its language library carry the same
// controls under the same numbers.
#pragma once

#include "platform/win32/resources.h"
#include "platform/win32/win_ui.h"

namespace advanced_page {

inline constexpr UINT kDialogId = 141;

// Items the page's code addresses.
inline constexpr int kShowIconCheck = 1011;
inline constexpr int kRadioOffCheck = 1013;
inline constexpr int kCamRadio = 1014;
inline constexpr int kMaxRadio = 1015;
inline constexpr int kFastRadio = 1016;
inline constexpr int kChannelList = 1031;
inline constexpr int kRescanButton = 1032;
// This label and the group box below are addressed only to rescale them.
inline constexpr int kChannelLabel = 1034;
inline constexpr int kPowerSaveGroup = 1035;
inline constexpr int kAlgorithmList = 1038;

inline constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
inline constexpr DWORD kLabel = SS_LEFT | kChild;
inline constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP | kChild;
// Leaves out WS_GROUP and WS_TABSTOP on purpose of grouping: the first radio button adds them
// itself, and the others join its group.
inline constexpr DWORD kRadio = BS_AUTORADIOBUTTON | kChild;

} // namespace advanced_page

// The order of the items matters. A group runs from one WS_GROUP item to the next, so CAM, Max and
// Fast exclude each other and Rescan ends their group. The four numbers are x, y, width and height
// in dialog units. Neither list has a sort style: the page relies on rows keeping the order in
// which they were added, since a row stands for a place in the channel plan or an algorithm
// number. The combo box's height of 44 includes its opened list.
inline constexpr orv::res::DialogItem kAdvancedPageItems[] = {
    {"Ad Hoc default channel", advanced_page::kChannelLabel, "STATIC", advanced_page::kLabel, 4, 7,
     75, 8},
    {"", advanced_page::kChannelList, "LISTBOX",
     LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP | advanced_page::kChild, 18, 17, 73, 35},
    {"Encryption Algorithm:", IDC_STATIC, "STATIC", advanced_page::kLabel, 4, 55, 70, 8},
    {"", advanced_page::kAlgorithmList, "COMBOBOX",
     CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | advanced_page::kChild, 18, 65, 50, 44},
    {"Show icon in system tray", advanced_page::kShowIconCheck, "BUTTON", advanced_page::kCheck, 18,
     82, 95, 10},
    {"Radio Off", advanced_page::kRadioOffCheck, "BUTTON", advanced_page::kCheck, 18, 95, 47, 10},
    {"Power Save", advanced_page::kPowerSaveGroup, "BUTTON", BS_GROUPBOX | advanced_page::kChild,
     102, 7, 53, 47},
    {"CAM", advanced_page::kCamRadio, "BUTTON", advanced_page::kRadio | WS_GROUP | WS_TABSTOP, 108,
     17, 31, 10},
    {"Max", advanced_page::kMaxRadio, "BUTTON", advanced_page::kRadio, 108, 28, 29, 10},
    {"Fast", advanced_page::kFastRadio, "BUTTON", advanced_page::kRadio, 108, 39, 30, 10},
    {"Rescan", advanced_page::kRescanButton, "BUTTON",
     BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP | advanced_page::kChild, 129, 161, 36, 14},
};

// DS_CONTROL with WS_CHILD makes the dialog a page inside another window. Items must fit in 187 by
// 207 units; Rescan, for instance, ends at 129 + 36 = 165 across and 161 + 14 = 175 down.
inline constexpr orv::res::DialogTemplate kAdvancedPageDialog{
    advanced_page::kDialogId,
    0,
    0,
    187,
    207,
    DS_CONTROL | DS_SETFONT | WS_CHILD | WS_VISIBLE,
    "",
    8,
    "Tahoma",
    kAdvancedPageItems,
};
