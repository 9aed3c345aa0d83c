// CPlApplet, the one entry point of the applet module OrwXPCfg.cpl: one
// applet, "QZKT408  Utility", whose double click opens the connect dialog or,
// in "Windows Config" mode and after Advanced, starts the configuration
// utility and waits for it.
#include "applet/applet_module.h"
#include "applet/connect_network_dlg.h"
#include "applet/cpl.h"
#include "applet/resource_ids.h"
#include "orvlib/OrvLib.h"
#include "platform/win32/handles.h"
#include "platform/gui/message_box.h"
#include "platform/win32/process.h"
#include "platform/win32/reg_key.h"
#include "platform/win32/window_registry.h"
#include "platform/win32/registry.h"
#include "platform/foundation/suite_keys.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kAppletCount = 1;
constexpr DWORD kCreateNewConsole = 0x00000010; // CREATE_NEW_CONSOLE
constexpr DWORD kUtilityPathBuffer = 300;
constexpr char kUtilityTitle[] = "OrwAdvCfg"; // a start-up title the utility may ignore
constexpr const char* kCaption = "Orventa";

// "AdvCfgPath" read into a 300-byte buffer; false when the value is missing,
// is no string, or does not fit with its terminator.
bool readUtilityPath(char (&path)[kUtilityPathBuffer]) {
    std::memset(path, 0, sizeof path);
    const auto value = orv::RegKey::openForReading(HKEY_LOCAL_MACHINE, orv::suite::kKey)
                           .value(orv::suite::kUtilityPath);
    if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ) ||
        value->data.size() > sizeof path)
        return false;
    // A string stored without its terminator is read back without one.
    if (value->data.size() == sizeof path && value->data.back() != 0)
        return false;
    std::copy(value->data.begin(), value->data.end(), path);
    return true;
}

// Starts the configuration utility and waits, without a limit, until it ends;
// one that is open already is brought forward instead of starting another.
// Nothing is reported when it cannot be started.
void launchUtility() {
    if (HWND open = FindWindowA(nullptr, kUtilityTitle); open && SetForegroundWindow(open))
        return;
    char path[kUtilityPathBuffer];
    if (!readUtilityPath(path))
        return;
    char title[sizeof kUtilityTitle];
    std::memcpy(title, kUtilityTitle, sizeof title);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.lpTitle = title;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(path, nullptr, nullptr, nullptr, FALSE, kCreateNewConsole, nullptr, nullptr,
                        &startup, &process))
        return;
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

void onDoubleClick() {
    if (!OV_Initialize(1)) {
        MessageBoxA(nullptr, "No wireless adapter found !!", kCaption, MB_OK | MB_ICONERROR);
        return;
    }
    CConnectNetworkDlg dialog;
    if (OV_IsXPConfig()) {
        MessageBoxA(nullptr, "You are in \"Windows Config\" mode !!", kCaption,
                    MB_OK | MB_ICONINFORMATION);
        applet::RequestLaunch();
    } else {
        dialog.DoModal();
    }
    OV_Stop();
    if (applet::TakeLaunchRequest())
        launchUtility();
}

void inquire(CPLINFO& answer) {
    answer.idIcon = static_cast<int>(IDI_APPLET);
    answer.idName = static_cast<int>(IDS_APPLET_NAME);
    answer.idInfo = static_cast<int>(IDS_APPLET_INFO);
    answer.lData = 0;
}

} // namespace

extern "C" LONG CPlApplet(HWND /*hwndCPl*/, UINT msg, LPARAM lParam1, LPARAM lParam2) {
    applet::StartModule();
    switch (msg) {
    case CPL_INIT:
        return 1;
    case CPL_GETCOUNT:
        return kAppletCount;
    case CPL_INQUIRE:
        // Only applet 0 exists; another index, or no record, is refused untouched.
        if (lParam1 != 0 || lParam2 == 0)
            return 1;
        inquire(*reinterpret_cast<CPLINFO*>(lParam2));
        return 0;
    case CPL_DBLCLK:
        onDoubleClick();
        return 0;
    case CPL_EXIT:
        // No survey thread may outlive the host's hold on the module.
        applet::JoinModuleThreads();
        return 0;
    default:
        // CPL_SELECT, CPL_STOP, CPL_NEWINQUIRE (its record untouched) and the rest.
        return 0;
    }
}
