// The connect applet's resource numbers and the items of its dialog; a
// language library ("CplLang.dll") carries the same numbers.
#pragma once

#include "platform/win32/win_types.h"

// Strings.
constexpr UINT IDS_APPLET_NAME = 1; // "QZKT408  Utility"
constexpr UINT IDS_APPLET_INFO = 2; // "Palimera 802.11b Wireless Adapter"

// Icons.
constexpr UINT IDI_ACCESS_POINT = 9002; // an infrastructure network in the list
constexpr UINT IDI_AD_HOC = 9003;       // an ad hoc network in the list
constexpr UINT IDI_APPLET = 9004;       // the applet in the control panel

// Dialogs.
constexpr UINT IDD_CONNECT_NETWORK = 9005;

// Items of dialog 9005.
constexpr int IDC_NETWORK_LIST = 9001;
constexpr int IDC_ADVANCED = 9002;
constexpr int IDC_NETWORK_KEY = 9003;
constexpr int IDC_CONFIRM_KEY = 9004;
constexpr int IDC_IEEE8021X = 9005;

// The timer that watches for the adapter's removal.
constexpr int kUnplugTimerId = 777;
constexpr int kUnplugTimerPeriodMs = 300;
