// What the install tool orvdev does to the machine: installs, removes,
// enables, disables, plugs and unplugs network devices in the device database
// (platform/win32/device_db.h), virtual Orventa adapters or others; registers the
// services; sets the Windows version; loads a scenario; makes the suite's
// installation settings. Every change is one registry transaction and raises
// the device-change notification; a refused request changes nothing.
#pragma once

#include "orvlib/devices.h"

#include <optional>
#include <string>
#include <vector>

namespace orv::devinstall {

struct Result {
    bool ok = true;
    std::string message; // why not, when refused
    explicit operator bool() const { return ok; }
};

// The hardware ids of the Orventa adapter, most specific first.
std::vector<std::string> orventaHardwareIds();

struct InstallRequest {
    std::string name;          // how the tool names it later; unique
    std::string interfaceName; // the Linux interface its frames travel on
    std::vector<std::string> hardwareIds = orventaHardwareIds();
    std::string lowerRange = "ethernet";
    std::string description = "Orventa 802.11b Wireless PCI Adapter";
    bool disabled = false;
    bool unplugged = false;
};

// True when /sys/class/net has the interface.
bool interfaceExists(const std::string& name);

Result install(const InstallRequest& request, vadapter::DeviceEntry* installed = nullptr);
Result remove(const std::string& name);
Result setEnabled(const std::string& name, bool enabled);
Result setPlugged(const std::string& name, bool plugged);

// By the install name, the driver key number ("0003") or the driver key name.
std::optional<vadapter::DeviceEntry> findDevice(const std::string& name);

enum class StartType { Boot = 0, System = 1, Automatic = 2, Demand = 3, Disabled = 4 };
// Lanvox (the packet driver) or WZCSVC (wireless zero configuration).
Result registerService(const std::string& name, std::optional<StartType> start = std::nullopt);
std::vector<std::string> knownServices();

Result setWindowsVersion(const std::string& name);

Result loadScenarioFile(const std::string& path);
Result clearScenario();

// OrvWCfg and AdvCfgPath naming the utility's program file, and ShowIcon = "1";
// for the installing user, the installed private-key pass phrase unless one is set.
Result makeSuiteSettings(const std::string& utilityPath);

} // namespace orv::devinstall
