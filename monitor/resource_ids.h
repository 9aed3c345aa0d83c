// The link monitor's resource numbers; a satellite resource library carries
// the same numbers.
#pragma once

#include "platform/win32/win_types.h"

constexpr UINT IDD_ABOUTBOX = 100;
constexpr UINT IDR_MAINFRAME = 128; // the frame's document string; icon 128 is a tray icon too
constexpr UINT IDS_TRAY_TIP = 129;
constexpr UINT IDS_HIDE_WHEN_ALL_DISABLED = 130;
constexpr UINT IDR_TRAY_MENU = 139;
constexpr UINT IDD_EAP_MD5 = 141;
constexpr UINT AFX_IDS_APP_TITLE = 57344;

constexpr UINT ID_TRAY_CLOSE = 32771;
constexpr UINT ID_TRAY_ABOUT = 32772;
constexpr UINT ID_TRAY_CONFIG = 32773;
constexpr UINT ID_APP_ABOUT = 57664;

// The tray's pictures: the logo, then the antenna with no to three waves.
constexpr UINT kXpStateIcons[5] = {128, 137, 132, 134, 136};
constexpr UINT kClassicStateIcons[5] = {138, 131, 133, 135, 130};
