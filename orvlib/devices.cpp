/*
 * Turns entries of the device database into DeviceEntry values. Both listNetDevices, which walks
 * the instances, and readDeviceEntry, which opens one path, pass an open key to readEntry, which
 * rejects other device classes before filling anything. Nothing is cached here, so each call reads
 * the registry again.
 */
#include "orvlib/devices.h"

#include "orvlib/layout.h"
#include "platform/foundation/ascii_case.h"
#include "platform/win32/device_db.h"
#include "platform/win32/reg_key.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

namespace orv::vadapter {

namespace {


// Splits at NULs and stops at the first empty string: "A\0B\0\0" gives A and B. A last string
// without its NUL is kept too.
std::vector<std::string> splitMultiString(const std::vector<BYTE>& data) {
    std::vector<std::string> items;
    std::string item;
    for (BYTE b : data) {
        if (b != 0) {
            item.push_back(static_cast<char>(b));
            continue;
        }
        if (item.empty())
            break;
        items.push_back(std::move(item));
        // A moved-from string has no specified content, so it is cleared before reuse.
        item.clear();
    }
    if (!item.empty())
        items.push_back(std::move(item));
    return items;
}

} // namespace

std::string DeviceEntry::driverKeyPath() const {
    return std::string(devdb::kClassRoot) + "\\" + driver;
}

// Only the first id is tested, ignoring case; an entry without ids never matches.
bool DeviceEntry::isOrventaAdapter() const {
    return !hardwareIds.empty() &&
           lowercase(hardwareIds.front()).find(lowercase(kHardwareIdMark)) != std::string::npos;
}

namespace {

bool readEntry(const RegKey& key, const std::string& enumPath, DeviceEntry& entry) {
    const auto guid = key.string(devdb::kClassGuid);
    const auto driver = key.string(devdb::kDriver);
    if (!guid || !driver || !equalsIgnoringCase(*guid, devdb::kNetClassGuid))
        return false;
    entry.enumPath = enumPath;
    entry.driver = *driver;
    // A missing value or one of another type leaves the ids empty but does not reject the entry.
    if (const auto ids = key.value(devdb::kHardwareId); ids && ids->type == REG_MULTI_SZ)
        entry.hardwareIds = splitMultiString(ids->data);
    entry.name = key.string(devdb::kName).value_or("");
    entry.interfaceName = key.string(devdb::kInterface).value_or("");
    // Without the value, the device counts as absent.
    entry.present = key.dword(devdb::kPresent).value_or(0) != 0;
    entry.disabled = (key.dword(devdb::kConfigFlags).value_or(0) & devdb::kConfigFlagDisabled) != 0;
    return true;
}

} // namespace

bool readDeviceEntry(const std::string& enumPath, DeviceEntry& entry) {
    const RegKey key = RegKey::openForReading(HKEY_LOCAL_MACHINE, enumPath);
    return key && readEntry(key, enumPath, entry);
}

std::vector<DeviceEntry> listNetDevices() {
    std::vector<DeviceEntry> devices;
    devdb::forEachInstance([&](const std::string& path, const RegKey& instance) {
        DeviceEntry entry;
        if (readEntry(instance, std::string(devdb::kEnumRoot) + "\\" + path, entry))
            devices.push_back(std::move(entry));
    });
    return devices;
}

} // namespace orv::vadapter
