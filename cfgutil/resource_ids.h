// The configuration utility's resource numbers, window ids and face colours;
// a satellite resource library ("CfgUtilLang.dll") carries the same numbers.
#pragma once

#include "cfgutil/skin/dib.h"
#include "platform/win32/win_types.h"

// Resources.
constexpr UINT IDD_ABOUT_PAGE = 100;
constexpr UINT IDR_MAINFRAME = 128; // the program's icon
constexpr UINT IDD_CONFIG_PAGE = 137;
constexpr UINT IDI_STATION = 138;      // ad hoc
constexpr UINT IDI_ACCESS_POINT = 139; // infrastructure
constexpr UINT IDD_ADVANCED_PAGE = 141;
constexpr UINT IDD_NETWORK_PROPERTIES = 142;
constexpr UINT AFX_IDS_APP_TITLE = 57344;

// Face commands.
constexpr int ID_FACE_CLOSE = 101; // the close mark and Exit
constexpr int ID_FACE_MINIMIZE = 102;
constexpr int ID_FACE_CONFIG = 103;
constexpr int ID_FACE_STATUS = 104;
constexpr int ID_FACE_STATISTICS = 105;
constexpr int ID_FACE_ABOUT = 106;
constexpr int ID_FACE_ADVANCED = 107;

// Child windows of the main window.
constexpr int IDC_SIGNAL_GRAPH = 1;
constexpr int IDC_QUALITY_GRAPH = 2;
constexpr int IDC_PROFILE_BOX = 108;
constexpr int IDC_STATISTICS_RESET = 109;
constexpr int IDC_PAGE_CONTAINER = 123;

constexpr int kRefreshTimerId = 321;
constexpr int kRefreshPeriodMs = 300;

// Mask colours of the face.
constexpr DibColour kFaceTransparent = 0x000000;
constexpr DibColour kFaceDrag = 0xFFFFFF;
constexpr DibColour kFaceCloseMark = 0x500000;
constexpr DibColour kFaceMinimizeMark = 0xA00000;
constexpr DibColour kFaceConfig = 0x001E00;
constexpr DibColour kFaceAdvanced = 0x003C00;
constexpr DibColour kFaceStatus = 0x005A00;
constexpr DibColour kFaceStatistics = 0x007800;
constexpr DibColour kFaceAbout = 0x009600;
constexpr DibColour kFaceExit = 0x00B400;
