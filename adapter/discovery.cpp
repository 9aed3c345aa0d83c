#include "adapter/discovery.h"

#include "adapter/os_version.h"
#include "platform/foundation/ascii_case.h"
#include "platform/win32/reg_key.h"
#include "platform/win32/registry.h"
#include "platform/win32/setupapi.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <string_view>

namespace {

constexpr DWORD kPropertyBufferSize = 1000;
// A LowerRange value longer than this makes the query fail, and the device is then skipped.
constexpr DWORD kLowerRangeBufferSize = 100;
// Must stay in lower case, because it is searched for in text that has been through lowered().
constexpr std::string_view kAdapterIdLower = "ven_orvt&dev_w11b";


// The text before the first NUL within the bytes that were read.
std::string_view firstString(const char* data, DWORD size) {
    // Registry data need not end in a NUL, so the length is bounded by size. For a multi-string
    // such as the hardware ids this yields the first entry, and a size of 0 yields an empty view.
    return {data, strnlen(data, size)};
}

// What the matching rule leaves open for the caller: the driver key and its
// Linkage subkey, and the driver key's name.
struct MatchedDevice {
    char driverKeyName[kPropertyBufferSize] = {};
    orv::RegKey driverKey;
    orv::RegKey linkage;
};

// The matching rule, step by step; a device failing a step is skipped.
bool Matches(HDEVINFO devices, SP_DEVINFO_DATA& device, HKEY classRoot, MatchedDevice& match) {
    char hardwareIds[kPropertyBufferSize] = {};
    DWORD idsSize = 0;
    DWORD driverSize = 0;
    if (!SetupDiGetDeviceRegistryPropertyA(devices, &device, SPDRP_HARDWAREID, nullptr,
                                           reinterpret_cast<BYTE*>(hardwareIds), sizeof hardwareIds,
                                           &idsSize) ||
        !SetupDiGetDeviceRegistryPropertyA(devices, &device, SPDRP_DRIVER, nullptr,
                                           reinterpret_cast<BYTE*>(match.driverKeyName),
                                           sizeof match.driverKeyName - 1, &driverSize))
        return false;

    // Discovery only reads: so that a user who may not change the machine's
    // settings finds the adapters too.
    match.driverKey = orv::RegKey::openForReading(classRoot, match.driverKeyName);
    if (!match.driverKey)
        return false;
    match.linkage = orv::RegKey::openForReading(match.driverKey.get(), "Linkage");
    if (!match.linkage)
        return false;
    const orv::RegKey interfaces =
        orv::RegKey::openForReading(match.driverKey.get(), "NDI\\Interfaces");
    if (!interfaces)
        return false;

    char lowerRange[kLowerRangeBufferSize] = {};
    DWORD rangeSize = sizeof lowerRange;
    if (RegQueryValueExA(interfaces.get(), "LowerRange", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(lowerRange), &rangeSize) != ERROR_SUCCESS ||
        orv::lowercase(firstString(lowerRange, rangeSize)) != "ethernet")
        return false;

    const std::string firstId =
        orv::lowercase(firstString(hardwareIds, std::min<DWORD>(idsSize, sizeof hardwareIds)));
    return firstId.find(kAdapterIdLower) != std::string::npos;
}

bool IsStarted(const SP_DEVINFO_DATA& device) {
    // Off the NT family the device status is not asked for, so CountAdapters reports no disabled
    // adapters there.
    if (!IsNtPlatform())
        return true;
    ULONG status = 0;
    ULONG problem = 0;
    // A status query that fails counts as not started.
    return CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0) == CR_SUCCESS &&
           (status & DN_STARTED);
}

// Walks the present network devices, calling visit for each match. Returns
// false when the class, its device list or the class root cannot be had.
bool WalkMatchingAdapters(const std::function<void(SP_DEVINFO_DATA&, MatchedDevice&)>& visit) {
    GUID classGuids[10];
    DWORD classCount = 0;
    if (!SetupDiClassGuidsFromNameA("Net", classGuids, 10, &classCount) || classCount == 0)
        return false;
    HDEVINFO devices = SetupDiGetClassDevsA(&classGuids[0], nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        return false;
    const HKEY opened = SetupDiOpenClassRegKey(nullptr, KEY_READ);
    if (opened == static_cast<HKEY>(INVALID_HANDLE_VALUE)) {
        SetupDiDestroyDeviceInfoList(devices);
        return false;
    }
    const orv::RegKey classRoot(opened);
    SP_DEVINFO_DATA device{sizeof(SP_DEVINFO_DATA), {}, 0, 0};
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        MatchedDevice match;
        if (Matches(devices, device, classRoot.get(), match))
            visit(device, match);
    }
    SetupDiDestroyDeviceInfoList(devices);
    return true;
}

// Reads a text value into a record field; a value that is missing or does
// not fit with its terminator leaves the field empty.
void ReadField(HKEY key, const char* name, char* field, DWORD fieldSize) {
    DWORD size = fieldSize;
    // Data may fill the field without a NUL: in a 50-byte field 49 characters are accepted, but 50
    // unterminated ones are refused.
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(field), &size) !=
            ERROR_SUCCESS ||
        strnlen(field, size) >= fieldSize) {
        field[0] = '\0';
        return;
    }
    // Ends a value that was stored without a terminator; where one exists, this merely rewrites
    // it.
    field[strnlen(field, size)] = '\0';
}

} // namespace

int CountAdapters(int* pDisabled) {
    *pDisabled = 0;
    int total = 0;
    // The walk's result is not needed: if it fails the callback never runs, and both counts stay
    // 0.
    WalkMatchingAdapters([&](SP_DEVINFO_DATA& device, MatchedDevice&) {
        ++total;
        if (!IsStarted(device))
            ++*pDisabled;
    });
    return total;
}

int CAdapterList::Enumerate() {
    int count = 0;
    WalkMatchingAdapters([&](SP_DEVINFO_DATA& device, MatchedDevice& match) {
        // Once the array is full the walk goes on, but further matches are ignored. Records from
        // the returned count onward keep whatever they held before.
        if (!IsStarted(device) || count >= kMaxAdapterRecords)
            return;
        ADAPTER_RECORD& record = m_Records[count];
        ReadField(match.driverKey.get(), "DriverDesc", record.szDriverDesc,
                  sizeof record.szDriverDesc);
        ReadField(match.driverKey.get(), "DriverVersion", record.szDriverVersion,
                  sizeof record.szDriverVersion);
        ReadField(match.driverKey.get(), "NetCfgInstanceId", record.szInstanceId,
                  sizeof record.szInstanceId);
        ReadField(match.linkage.get(), "Export", record.szExport, sizeof record.szExport);
        // A longer key name is cut to 299 characters, leaving room for the terminator.
        const std::size_t keyLength =
            std::min(std::strlen(match.driverKeyName), sizeof record.szDriverKey - 1);
        std::memcpy(record.szDriverKey, match.driverKeyName, keyLength);
        record.szDriverKey[keyLength] = '\0';
        ++count;
    });
    return count;
}
