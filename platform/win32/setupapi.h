// Device installation calls and the device-node status, answered from the
// device database in the registry (see device_db.h).
#pragma once

#include "platform/win32/registry.h"
#include "platform/win32/win_types.h"

#include <string>
#include <string_view>

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
    friend bool operator==(const GUID&, const GUID&) = default;
};
using LPGUID = GUID*;

using HDEVINFO = void*;
using DEVINST = DWORD;
using CONFIGRET = DWORD;

struct SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DEVINST DevInst;
    std::uintptr_t Reserved;
};

constexpr DWORD DIGCF_DEFAULT = 0x00000001;
constexpr DWORD DIGCF_PRESENT = 0x00000002;
constexpr DWORD DIGCF_ALLCLASSES = 0x00000004;

constexpr DWORD SPDRP_DEVICEDESC = 0x00000000;
constexpr DWORD SPDRP_HARDWAREID = 0x00000001;
constexpr DWORD SPDRP_CLASS = 0x00000007;
constexpr DWORD SPDRP_CLASSGUID = 0x00000008;
constexpr DWORD SPDRP_DRIVER = 0x00000009;

constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;
constexpr DWORD ERROR_INVALID_CLASS = 0xE0000209;
constexpr DWORD ERROR_NO_SUCH_DEVINST = 0xE000020B;

constexpr CONFIGRET CR_SUCCESS = 0x00000000;
constexpr CONFIGRET CR_INVALID_POINTER = 0x00000003;
constexpr CONFIGRET CR_INVALID_DEVNODE = 0x00000005;
constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 0x0000000D;

constexpr DWORD DN_DRIVER_LOADED = 0x00000002;
constexpr DWORD DN_STARTED = 0x00000008;
constexpr DWORD DN_DISABLEABLE = 0x00002000;
constexpr DWORD DN_HAS_PROBLEM = 0x00000400;
constexpr DWORD CM_PROB_DISABLED = 22;

// The classes registered under the class root whose "Class" value is the name.
BOOL SetupDiClassGuidsFromNameA(LPCSTR className, LPGUID guids, DWORD guidsSize,
                                DWORD* requiredSize);

// A snapshot of the devices of a class (with DIGCF_PRESENT, those plugged in),
// in the order of their enumeration entries. INVALID_HANDLE_VALUE on failure.
HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, LPCSTR enumerator, HWND parent, DWORD flags);
BOOL SetupDiEnumDeviceInfo(HDEVINFO devices, DWORD index, SP_DEVINFO_DATA* device);
// A property longer than the buffer fails with ERROR_INSUFFICIENT_BUFFER and
// gives the size needed; a property the device lacks, with ERROR_INVALID_DATA.
BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO devices, SP_DEVINFO_DATA* device, DWORD property,
                                       DWORD* type, BYTE* buffer, DWORD bufferSize,
                                       DWORD* requiredSize);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO devices);

// With no class GUID, the root of the class branch. Fails (returning
// INVALID_HANDLE_VALUE) with ERROR_ACCESS_DENIED when the caller may not have
// the access asked for, as a non-administrator on Windows.
HKEY SetupDiOpenClassRegKey(const GUID* classGuid, DWORD desired);

// DN_STARTED for a present, enabled device; a disabled one has a problem.
CONFIGRET CM_Get_DevNode_Status(ULONG* status, ULONG* problem, DEVINST device, ULONG flags);

namespace orv {

// "{4D36E972-E325-11CE-BFC1-08002BE10318}" and back; false for malformed text.
bool parseGuid(std::string_view text, GUID& guid);
std::string guidText(const GUID& guid);

} // namespace orv
