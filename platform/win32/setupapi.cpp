#include "platform/win32/setupapi.h"

#include "platform/foundation/ascii_case.h"
#include "platform/win32/device_db.h"
#include "platform/win32/last_error.h"
#include "platform/win32/reg_key.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orv {

namespace {

// A device value's data as stored, whatever its type, up to its first NUL.
std::string textOf(const RegKey& key, const char* name) {
    const auto found = key.value(name);
    return found ? textFromBytes(found->data) : std::string();
}

// A REG_DWORD device value; 0 when it is missing or of another type or size.
DWORD numberOf(const RegKey& key, const char* name) {
    return key.dword(name).value_or(0);
}

// Every device instance this process has met gets a DEVINST number, for the
// life of the process, so that a number never names another device.
class DeviceNumbers {
public:
    DEVINST numberOf(const std::string& instancePath) {
        std::lock_guard lock(m_mutex);
        auto found = m_numbers.find(instancePath);
        if (found != m_numbers.end())
            return found->second;
        m_paths.push_back(instancePath);
        const auto number = static_cast<DEVINST>(m_paths.size());
        m_numbers.emplace(instancePath, number);
        return number;
    }
    std::optional<std::string> pathOf(DEVINST number) {
        std::lock_guard lock(m_mutex);
        if (number == 0 || number > m_paths.size())
            return std::nullopt;
        return m_paths[number - 1];
    }

private:
    std::mutex m_mutex;
    std::map<std::string, DEVINST> m_numbers;
    std::vector<std::string> m_paths;
};

DeviceNumbers& deviceNumbers() {
    static DeviceNumbers numbers;
    return numbers;
}

struct DeviceEntry {
    std::string instancePath; // below the enumeration root
    GUID classGuid;
    DEVINST number;
};

struct DeviceList {
    std::vector<DeviceEntry> devices;
};

std::mutex g_listsMutex;
std::map<HDEVINFO, std::shared_ptr<const DeviceList>> g_lists;

// The snapshot that a device information handle names, shared rather than
// copied (every call by index would copy all of it), so that a concurrent
// destroy cannot pull it away.
std::shared_ptr<const std::vector<DeviceEntry>> devicesOf(HDEVINFO handle) {
    std::lock_guard lock(g_listsMutex);
    auto found = g_lists.find(handle);
    if (found == g_lists.end())
        return nullptr;
    return {found->second, &found->second->devices};
}

void collectDevices(const GUID* classGuid, bool presentOnly, std::vector<DeviceEntry>& out) {
    devdb::forEachInstance([&](const std::string& path, const RegKey& instanceKey) {
        GUID guid{};
        if (!parseGuid(textOf(instanceKey, devdb::kClassGuid), guid))
            return;
        if (classGuid && !(guid == *classGuid))
            return;
        if (presentOnly && numberOf(instanceKey, devdb::kPresent) != 1)
            return;
        out.push_back({path, guid, deviceNumbers().numberOf(path)});
    });
}

const char* propertyValueName(DWORD property) {
    switch (property) {
    case SPDRP_DEVICEDESC:
        return devdb::kDeviceDesc;
    case SPDRP_HARDWAREID:
        return devdb::kHardwareId;
    case SPDRP_CLASS:
        return devdb::kClass;
    case SPDRP_CLASSGUID:
        return devdb::kClassGuid;
    case SPDRP_DRIVER:
        return devdb::kDriver;
    default:
        return nullptr;
    }
}

} // namespace

bool parseGuid(std::string_view text, GUID& guid) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    static constexpr std::string_view shape = "{........-....-....-....-............}";
    if (text.size() != shape.size())
        return false;
    std::string hex;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == '.') {
            if (!std::isxdigit(static_cast<unsigned char>(text[i])))
                return false;
            hex.push_back(text[i]);
        } else if (text[i] != shape[i]) {
            return false;
        }
    }
    auto field = [&hex](std::size_t at, std::size_t digits) {
        return std::stoul(hex.substr(at, digits), nullptr, 16);
    };
    guid.Data1 = static_cast<DWORD>(field(0, 8));
    guid.Data2 = static_cast<WORD>(field(8, 4));
    guid.Data3 = static_cast<WORD>(field(12, 4));
    for (std::size_t i = 0; i < 8; ++i)
        guid.Data4[i] = static_cast<BYTE>(field(16 + 2 * i, 2));
    return true;
}

std::string guidText(const GUID& guid) {
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                  guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

} // namespace orv

using namespace orv;

BOOL SetupDiClassGuidsFromNameA(LPCSTR className, LPGUID guids, DWORD guidsSize,
                                DWORD* requiredSize) {
    if (!className || (!guids && guidsSize > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<GUID> found;
    if (const RegKey classRoot = RegKey::openForReading(HKEY_LOCAL_MACHINE, devdb::kClassRoot)) {
        for (const std::string& name : classRoot.subkeys()) {
            GUID guid{};
            if (!parseGuid(name, guid))
                continue;
            const RegKey classKey = RegKey::openForReading(classRoot.get(), name);
            if (classKey && equalsIgnoringCase(textOf(classKey, devdb::kClass), className))
                found.push_back(guid);
        }
    }
    if (requiredSize)
        *requiredSize = static_cast<DWORD>(found.size());
    std::copy_n(found.begin(), std::min<std::size_t>(found.size(), guidsSize), guids);
    if (found.size() > guidsSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    return TRUE;
}

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, LPCSTR, HWND, DWORD flags) {
    if (!classGuid && !(flags & DIGCF_ALLCLASSES)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto list = std::make_shared<DeviceList>();
    collectDevices(flags & DIGCF_ALLCLASSES ? nullptr : classGuid, flags & DIGCF_PRESENT,
                   list->devices);
    HDEVINFO handle = list.get();
    std::lock_guard lock(g_listsMutex);
    g_lists.emplace(handle, std::move(list));
    return handle;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO devices, DWORD index, SP_DEVINFO_DATA* device) {
    const auto list = devicesOf(devices);
    if (!list) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!device || device->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (index >= list->size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    device->ClassGuid = (*list)[index].classGuid;
    device->DevInst = (*list)[index].number;
    device->Reserved = index;
    return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO devices, SP_DEVINFO_DATA* device, DWORD property,
                                       DWORD* type, BYTE* buffer, DWORD bufferSize,
                                       DWORD* requiredSize) {
    if (!devicesOf(devices)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const char* valueName = propertyValueName(property);
    if (!device || device->cbSize != sizeof(SP_DEVINFO_DATA) || !valueName ||
        (!buffer && bufferSize > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto path = deviceNumbers().pathOf(device->DevInst);
    const RegKey instanceKey =
        path ? RegKey::openForReading(HKEY_LOCAL_MACHINE,
                                      std::string(devdb::kEnumRoot) + "\\" + *path)
             : RegKey();
    if (!instanceKey) {
        SetLastError(ERROR_NO_SUCH_DEVINST);
        return FALSE;
    }
    const auto data = instanceKey.value(valueName);
    if (!data) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    if (requiredSize)
        *requiredSize = static_cast<DWORD>(data->data.size());
    if (type)
        *type = data->type;
    if (data->data.size() > bufferSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, data->data.data(), data->data.size());
    return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO devices) {
    std::lock_guard lock(g_listsMutex);
    if (g_lists.erase(devices) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HKEY SetupDiOpenClassRegKey(const GUID* classGuid, DWORD desired) {
    std::string path = devdb::kClassRoot;
    if (classGuid)
        path += "\\" + guidText(*classGuid);
    LONG status = ERROR_SUCCESS;
    RegKey key = RegKey::open(HKEY_LOCAL_MACHINE, path, desired, &status);
    if (!key) {
        SetLastError(static_cast<DWORD>(status));
        return static_cast<HKEY>(INVALID_HANDLE_VALUE);
    }
    return key.release();
}

CONFIGRET CM_Get_DevNode_Status(ULONG* status, ULONG* problem, DEVINST device, ULONG) {
    if (!status || !problem)
        return CR_INVALID_POINTER;
    const auto path = deviceNumbers().pathOf(device);
    if (!path)
        return CR_INVALID_DEVNODE;
    const RegKey instanceKey =
        RegKey::openForReading(HKEY_LOCAL_MACHINE, std::string(devdb::kEnumRoot) + "\\" + *path);
    if (!instanceKey || numberOf(instanceKey, devdb::kPresent) != 1)
        return CR_NO_SUCH_DEVNODE;
    const bool disabled = numberOf(instanceKey, devdb::kConfigFlags) & devdb::kConfigFlagDisabled;
    *status = DN_DRIVER_LOADED | DN_DISABLEABLE | (disabled ? DN_HAS_PROBLEM : DN_STARTED);
    *problem = disabled ? CM_PROB_DISABLED : 0;
    return CR_SUCCESS;
}
