// Where the machine's network devices are recorded, the way Windows keeps
// them in its registry: one numbered driver key per device under the network
// class key, and one enumeration entry per device instance. The install tool
// writes these; device discovery, the device-node status and the packet
// driver read them.
#pragma once

#include <functional>
#include <string>

namespace orv {
class RegKey;
}

namespace orv::devdb {

inline constexpr const char* kNetClassName = "Net";
inline constexpr const char* kNetClassGuid = "{4D36E972-E325-11CE-BFC1-08002BE10318}";

// The class root: HKLM\<kClassRoot>. Below it, one key per device class named
// by its GUID, holding the value Class (REG_SZ, "Net" for the network class);
// below the network class key one numbered key ("0000", "0001", ...) per
// device, holding DriverDesc, DriverVersion, NetCfgInstanceId, Linkage\Export
// and Ndi\Interfaces\LowerRange, and the miniport's own parameters.
inline constexpr const char* kClassRoot = "SYSTEM\\CurrentControlSet\\Control\\Class";
inline constexpr const char* kNetClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";

// Enumeration entries: HKLM\<kEnumRoot>\<enumerator>\<device id>\<instance>,
// e.g. PCI\VEN_ORVT&DEV_W11B&SUBSYS_00011A2B&REV_01\4&2A7D3F1&0&10F0.
inline constexpr const char* kEnumRoot = "SYSTEM\\CurrentControlSet\\Enum";

// Visits every enumeration entry in the registry's order, opened for
// reading, with its path below the enum root ("<enumerator>\\<device id>\\<instance>").
void forEachInstance(
    const std::function<void(const std::string& path, const RegKey& instance)>& visit);

// Values of an enumeration entry.
inline constexpr const char* kHardwareId = "HardwareID";   // REG_MULTI_SZ
inline constexpr const char* kDriver = "Driver";           // REG_SZ "{class guid}\0000"
inline constexpr const char* kClass = "Class";             // REG_SZ "Net"
inline constexpr const char* kClassGuid = "ClassGUID";     // REG_SZ
inline constexpr const char* kDeviceDesc = "DeviceDesc";   // REG_SZ
inline constexpr const char* kConfigFlags = "ConfigFlags"; // REG_DWORD, bit 0: disabled
inline constexpr const char* kPresent = "OrvPresent";      // REG_DWORD, 1 while plugged in
inline constexpr const char* kInterface = "OrvInterface";  // REG_SZ, the bound Linux interface
inline constexpr const char* kName = "OrvName";            // REG_SZ, the install tool's name for it

inline constexpr unsigned kConfigFlagDisabled = 0x00000001;

} // namespace orv::devdb
