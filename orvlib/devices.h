// The network-class devices of the device database (platform/win32/device_db.h),
// as the virtual adapter and its install tool see them.
#pragma once

#include <string>
#include <vector>

namespace orv::vadapter {

struct DeviceEntry {
    std::string enumPath; // below HKLM, e.g. SYSTEM\CurrentControlSet\Enum\PCI\<id>\<inst>
    std::string driver;   // "{4D36E972-...}\0000"
    std::vector<std::string> hardwareIds;
    std::string name;          // the install tool's name for it
    std::string interfaceName; // the bound Linux interface
    bool present = false;
    bool disabled = false;

    // Below HKLM: the numbered driver key under the class root.
    std::string driverKeyPath() const;
    // The first hardware id names the Orventa 802.11b adapter.
    bool isOrventaAdapter() const;
    bool running() const { return present && !disabled; }
};

// Every enumeration entry of the network class, in the registry's key order
// (enumerator, device id, instance).
std::vector<DeviceEntry> listNetDevices();

// Reads one entry; false when it is not a network-class device.
bool readDeviceEntry(const std::string& enumPath, DeviceEntry& entry);

} // namespace orv::vadapter
