// The Control Panel applet interface: the messages a control-panel host sends
// to a .cpl module's entry point CPlApplet, and the records it passes, with
// their Windows values and layouts. The connect applet answers them and the
// host orvcpl sends them; both include this header.
#pragma once

#include "platform/win32/win_types.h"

#include <cstdint>

using LPARAM = std::intptr_t;
using LONG_PTR = std::intptr_t;

// An icon a host may be handed by CPL_NEWINQUIRE; opaque to both sides here.
struct HICON__;
using HICON = HICON__*;

// Messages, in the order a host sends them over a module's life.
constexpr UINT CPL_DYNAMIC_RES = 0; // in CPLINFO: "ask CPL_NEWINQUIRE for this"
constexpr UINT CPL_INIT = 1;        // first; 0 means "do not load me"
constexpr UINT CPL_GETCOUNT = 2;    // the number of applets in the module
constexpr UINT CPL_INQUIRE = 3;     // lParam1 applet index, lParam2 CPLINFO*
constexpr UINT CPL_SELECT = 4;      // lParam1 applet index, lParam2 lData
constexpr UINT CPL_DBLCLK = 5;      // lParam1 applet index, lParam2 lData
constexpr UINT CPL_STOP = 6;        // lParam1 applet index, lParam2 lData
constexpr UINT CPL_EXIT = 7;        // last, before the module is unloaded
constexpr UINT CPL_NEWINQUIRE = 8;  // lParam1 applet index, lParam2 NEWCPLINFOA*
constexpr UINT CPL_STARTWPARMSA = 9;
constexpr UINT CPL_STARTWPARMSW = 10;
constexpr UINT CPL_SETUP = 200;

// What CPL_INQUIRE fills: resource numbers of the applet's module, and a value
// of the applet's own that comes back with CPL_SELECT, CPL_DBLCLK and CPL_STOP.
struct CPLINFO {
    int idIcon;
    int idName;
    int idInfo;
    LONG_PTR lData;
};

// What CPL_NEWINQUIRE may fill instead: the texts and the icon themselves. An
// applet that leaves dwSize at 0 has not answered.
struct NEWCPLINFOA {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHelpContext;
    LONG_PTR lData;
    HICON hIcon;
    char szName[32];
    char szInfo[64];
    char szHelpFile[128];
};

// The entry point's type, and its exported name.
using APPLET_PROC = LONG (*)(HWND hwndCPl, UINT msg, LPARAM lParam1, LPARAM lParam2);
constexpr const char* kCplEntryName = "CPlApplet";

extern "C" __attribute__((visibility("default"))) LONG CPlApplet(HWND hwndCPl, UINT msg,
                                                                 LPARAM lParam1, LPARAM lParam2);
