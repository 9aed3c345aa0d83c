#include "tools/device_install.h"

#include "orvlib/layout.h"
#include "orvlib/scenario_file.h"
#include "orvlib/settings.h"
#include "orvlib/virtual_adapter.h"
#include "platform/foundation/ascii_case.h"
#include "platform/foundation/install_layout.h"
#include "platform/foundation/suite_keys.h"
#include "platform/win32/device_change.h"
#include "platform/win32/device_db.h"
#include "platform/win32/modules.h"
#include "platform/win32/reg_key.h"
#include "platform/win32/winver.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <strings.h>

namespace orv::devinstall {

using vadapter::DeviceEntry;
using orv::RegKey;

namespace {

constexpr const char* kDriverVersion = "1.1.2.0";
constexpr const char* kDriverDate = "6-18-2003";
constexpr const char* kProvider = "Orventa";

Result refused(std::string message) {
    return {false, std::move(message)};
}

// Turns a registry status into a Result; success gives the default one. Other errors carry their
// number and, if there is one, the hive's own error in brackets. Denied access is worded plainly,
// as in "cannot enable: access is denied".
Result statusResult(LONG status, const std::string& what) {
    if (status == ERROR_SUCCESS)
        return {};
    std::string why = status == ERROR_ACCESS_DENIED ? "access is denied"
                                                    : "registry error " + std::to_string(status);
    if (const std::string hive = reg::lastHiveError();
        !hive.empty() && status != ERROR_ACCESS_DENIED)
        why += " (" + hive + ")";
    return refused("cannot " + what + ": " + why);
}

// Every change ends here once committed.
Result announce() {
    // It is too late to roll back here, so a failed Result from this point does not mean that
    // nothing changed.
    if (!raiseDeviceChange())
        return refused(
            "the change is made, but the device-change notification could not be raised");
    return {};
}

std::string newInterfaceGuid() {
    std::random_device random;
    // Drawn as unsigned and narrowed below, because the standard does not allow character types
    // for this distribution.
    std::uniform_int_distribution<unsigned> byte(0, 255);
    unsigned char b[16];
    for (auto& x : b)
        x = static_cast<unsigned char>(byte(random));
    // Six bits are fixed by the GUID format and the rest stay random: 0xA7 in byte 6 becomes 0x47,
    // and 0xFF in byte 8 becomes 0xBF.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80); // variant 1
    // 32 digits, 4 hyphens and 2 braces make 38 characters, plus the terminator.
    char text[39];
    std::snprintf(text, sizeof text,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

// The lowest four-digit driver key number not in use.
std::optional<std::string> freeDriverNumber() {
    const RegKey classKey = RegKey::openForReading(HKEY_LOCAL_MACHINE, devdb::kNetClassKey);
    std::set<std::string> used;
    for (const std::string& name : classKey.subkeys())
        used.insert(name);
    for (int n = 0; n <= 9999; ++n) {
        char number[5];
        std::snprintf(number, sizeof number, "%04d", n);
        if (!used.contains(number))
            return number;
    }
    return std::nullopt;
}

// Enumerator and device id from the first hardware id: PCI\VEN_..&DEV_.. gives
// PCI and VEN_..&DEV_..; an id without an enumerator goes under ROOT.
std::string enumPathFor(const std::string& hardwareId, const std::string& number) {
    std::string enumerator = "ROOT";
    std::string device = hardwareId;
    // Splits at the first backslash only. With number 0003, PCI\VEN_ORVT&DEV_W11B ends up as
    // PCI\VEN_ORVT&DEV_W11B\4&2A7D3F1&0&0003 below the root; the number keeps two devices with the
    // same id apart.
    if (const auto slash = hardwareId.find('\\'); slash != std::string::npos) {
        enumerator = hardwareId.substr(0, slash);
        device = hardwareId.substr(slash + 1);
    }
    // Further backslashes would open extra key levels. The path must stay at enumerator, device
    // and instance, because remove() climbs exactly two levels from the instance to tidy up.
    for (char& c : device) {
        if (c == '\\')
            c = '#';
    }
    return std::string(devdb::kEnumRoot) + "\\" + enumerator + "\\" + device + "\\4&2A7D3F1&0&" +
           number;
}

bool validName(const std::string& name) {
    if (name.empty() || name.size() > 64)
        return false;
    // Read as unsigned, so bytes above 0x7F compare as large values and are refused whether or not
    // plain char is signed.
    for (unsigned char c : name) {
        if (c < 0x21 || c > 0x7E || c == '\\')
            return false;
    }
    return true;
}

LONG writeDriverKey(const RegKey& key, const InstallRequest& request, const std::string& guid,
                    bool orventa) {
    LONG status = ERROR_SUCCESS;
    // Runs a write only while everything before it has succeeded. The first error is therefore the
    // one returned, and later writes are skipped.
    auto step = [&](auto&& write) {
        if (status == ERROR_SUCCESS)
            status = write();
    };
    step([&] { return key.setString("DriverDesc", request.description); });
    step([&] { return key.setString("DriverVersion", kDriverVersion); });
    step([&] { return key.setString("DriverDate", kDriverDate); });
    step([&] { return key.setString("ProviderName", orventa ? kProvider : "(other)"); });
    step([&] { return key.setString("MatchingDeviceId", request.hardwareIds.front()); });
    step([&] { return key.setString("NetCfgInstanceId", guid); });
    step([&] { return key.setDword("Characteristics", 0x84); }); // physical, has a UI
    // Returns before the next create(), which reports its own outcome through the same variable
    // and could replace the earlier error.
    if (status != ERROR_SUCCESS)
        return status;
    const RegKey linkage = RegKey::create(key.get(), "Linkage", &status);
    step([&] { return linkage.setMultiString("Export", {"\\Device\\" + guid}); });
    step([&] { return linkage.setMultiString("RootDevice", {guid}); });
    step([&] { return linkage.setMultiString("UpperBind", {"Tcpip"}); });
    if (status != ERROR_SUCCESS)
        return status;
    const RegKey interfaces = RegKey::create(key.get(), "Ndi\\Interfaces", &status);
    step([&] { return interfaces.setString("UpperRange", "ndis5"); });
    step([&] { return interfaces.setString("LowerRange", request.lowerRange); });
    // Only the suite's own adapter gets default wireless settings; another device has just the
    // general driver values.
    if (orventa)
        step([&] { return vadapter::writeSettings(key, vadapter::Settings{}); });
    return status;
}

// Writes the half of a device that lookups start from, stopping at the first error as
// writeDriverKey() does.
LONG writeEnumEntry(const RegKey& key, const InstallRequest& request, const std::string& driver) {
    LONG status = ERROR_SUCCESS;
    auto step = [&](auto&& write) {
        if (status == ERROR_SUCCESS)
            status = write();
    };
    step([&] { return key.setMultiString(devdb::kHardwareId, request.hardwareIds); });
    // The link between the two halves: the class GUID and number that lead from this entry to the
    // driver key.
    step([&] { return key.setString(devdb::kDriver, driver); });
    step([&] { return key.setString(devdb::kClass, devdb::kNetClassName); });
    step([&] { return key.setString(devdb::kClassGuid, devdb::kNetClassGuid); });
    step([&] { return key.setString(devdb::kDeviceDesc, request.description); });
    step([&] { return key.setString("Mfg", kProvider); });
    step([&] { return key.setDword(devdb::kConfigFlags, request.disabled ? 1 : 0); });
    step([&] { return key.setDword(devdb::kPresent, request.unplugged ? 0 : 1); });
    step([&] { return key.setString(devdb::kInterface, request.interfaceName); });
    step([&] { return key.setString(devdb::kName, request.name); });
    return status;
}

// Deletes a key when nothing is left in it (an emptied device id or enumerator).
void deleteIfEmpty(const std::string& path) {
    const RegKey key = RegKey::openForReading(HKEY_LOCAL_MACHINE, path);
    DWORD subkeys = 0;
    DWORD values = 0;
    if (key &&
        RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                         nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
        subkeys == 0 && values == 0)
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
}

// Drops the last component: A\B\C gives A\B. A path without a backslash comes back whole.
std::string parentOf(const std::string& path) {
    return path.substr(0, path.rfind('\\'));
}

// Changes one DWORD of a device's enumeration entry; the adapter starts when
// it begins to run. Nothing happens when the value is as asked already.
Result changeEntry(const std::string& name, const char* value, DWORD bitsOn, DWORD bitsOff,
                   const std::string& what) {
    const auto device = findDevice(name);
    if (!device)
        return refused("no device named " + name + " (see orvdev list)");
    reg::RegTransaction transaction(HKEY_LOCAL_MACHINE);
    if (transaction.status() != ERROR_SUCCESS)
        return statusResult(transaction.status(), what);
    LONG status = ERROR_SUCCESS;
    const RegKey key = RegKey::open(HKEY_LOCAL_MACHINE, device->enumPath,
                                    KEY_QUERY_VALUE | KEY_SET_VALUE, &status);
    if (!key)
        return statusResult(status, what);
    const DWORD before = key.dword(value).value_or(0);
    const DWORD after = (before | bitsOn) & ~bitsOff;
    if (after == before)
        return {};
    if (status = key.setDword(value, after); status != ERROR_SUCCESS)
        return statusResult(status, what);
    DeviceEntry now;
    if (device->isOrventaAdapter() && vadapter::readDeviceEntry(device->enumPath, now) &&
        now.running() && !device->running()) {
        if (status = vadapter::VirtualAdapter(now, vadapter::systemClockMs).start();
            status != ERROR_SUCCESS)
            return statusResult(status, what);
    }
    if (status = transaction.commit(); status != ERROR_SUCCESS)
        return statusResult(status, what);
    return announce();
}

// Holds what registerService() writes for a service; the fields become the values of its key.
struct ServiceTemplate {
    const char* name;
    // Win32 service types: 0x01 is a kernel driver, 0x20 a service that shares its process with
    // others.
    DWORD type;
    StartType start;
    DWORD errorControl;
    // May contain %SystemRoot%, so it is stored as an expandable string.
    const char* imagePath;
    const char* displayName;
    const char* objectName; // null for a kernel driver
    const char* description;
};

// knownServices() lists the rows in this order. The message for an unknown service spells out both
// names, so a new row needs that text extended as well.
const ServiceTemplate kServices[] = {
    {"Lanvox", 0x01, StartType::Demand, 1, "System32\\DRIVERS\\Lanvox.sys", "Lanvox Packet Driver",
     nullptr, "Raw frame access to the Orventa wireless adapter"},
    {"WZCSVC", 0x20, StartType::Automatic, 1, "%SystemRoot%\\System32\\svchost.exe -k netsvcs",
     "Wireless Zero Configuration", "LocalSystem",
     "Provides automatic configuration for the 802.11 adapters"},
};

// The packet driver runs as the program lanvoxd that ships with the calling
// program: beside it in a build tree, in the suite's helper folder when
// installed; without it, the service has a run state only.
std::string imagePathOf(const ServiceTemplate& service) {
    if (!equalsIgnoringCase(service.name, "Lanvox"))
        return service.imagePath;
    const auto here = programDirectory();
    for (const auto& dir : {here, suiteHelperDirectoryOf(here)}) {
        std::error_code error;
        if (!dir.empty() && std::filesystem::is_regular_file(dir / "lanvoxd", error))
            return (dir / "lanvoxd").string();
    }
    return service.imagePath;
}

} // namespace

// Ordered from the most specific id to the most general. The order matters: install() takes the
// first one for the enumeration path and the matching device id.
std::vector<std::string> orventaHardwareIds() {
    return {"PCI\\VEN_ORVT&DEV_W11B&SUBSYS_00011A2B&REV_01",
            "PCI\\VEN_ORVT&DEV_W11B&SUBSYS_00011A2B", "PCI\\VEN_ORVT&DEV_W11B&CC_028000",
            "PCI\\VEN_ORVT&DEV_W11B&CC_0280"};
}

bool interfaceExists(const std::string& name) {
    // The name must be a single path component. An empty name, "." or ".." would resolve to a
    // directory that exists and pass as an interface.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::path("/sys/class/net") / name, ignored);
}

std::optional<DeviceEntry> findDevice(const std::string& name) {
    // Listed once, so both passes below see the same devices.
    const auto devices = vadapter::listNetDevices();
    // Names are tried on all devices before driver keys, so a device named 0001 is preferred to
    // another whose driver number is 0001.
    for (const DeviceEntry& device : devices) {
        if (device.name == name)
            return device;
    }
    for (const DeviceEntry& device : devices) {
        // Accepts the full driver value, class GUID included, or just the number after its last
        // backslash, such as 0003.
        const auto slash = device.driver.rfind('\\');
        if (device.driver == name ||
            (slash != std::string::npos && device.driver.substr(slash + 1) == name))
            return device;
    }
    return std::nullopt;
}

Result install(const InstallRequest& request, DeviceEntry* installed) {
    if (!validName(request.name))
        return refused("a device name is 1 to 64 printable characters without blanks or \\");
    if (!interfaceExists(request.interfaceName))
        return refused("no network interface " + request.interfaceName + " (see /sys/class/net)");
    if (request.hardwareIds.empty() || request.hardwareIds.front().empty())
        return refused("a device needs a hardware id");
    // Checks the remaining ids too: an empty string inside a multi-string value would read as the
    // end of the list.
    for (const std::string& id : request.hardwareIds) {
        if (id.empty())
            return refused("a hardware id cannot be empty");
    }
    // findDevice() also matches driver numbers, so a name like 0000 is refused while that driver
    // key is in use.
    if (findDevice(request.name))
        return refused("a device named " + request.name + " is installed already");

    reg::RegTransaction transaction(HKEY_LOCAL_MACHINE);
    if (transaction.status() != ERROR_SUCCESS)
        return statusResult(transaction.status(), "install");
    // Chosen once and used in both paths below, which ties the driver key to the enumeration
    // entry.
    const auto number = freeDriverNumber();
    if (!number)
        return refused("the network class has no free driver key");
    // Filled in as the entry would later be read back, so that the driver path, the kind of device
    // and its running state can be asked before any key exists.
    DeviceEntry entry;
    entry.driver = std::string(devdb::kNetClassGuid) + "\\" + *number;
    entry.enumPath = enumPathFor(request.hardwareIds.front(), *number);
    entry.hardwareIds = request.hardwareIds;
    entry.name = request.name;
    entry.interfaceName = request.interfaceName;
    entry.present = !request.unplugged;
    entry.disabled = request.disabled;
    const bool orventa = entry.isOrventaAdapter();

    LONG status = ERROR_SUCCESS;
    // The class key names its class, so that the class is found by name.
    if (const RegKey classKey = RegKey::create(HKEY_LOCAL_MACHINE, devdb::kNetClassKey, &status))
        status = classKey.setString(devdb::kClass, devdb::kNetClassName);
    if (status != ERROR_SUCCESS)
        return statusResult(status, "install");
    const RegKey driverKey = RegKey::create(HKEY_LOCAL_MACHINE, entry.driverKeyPath(), &status);
    if (driverKey)
        status = writeDriverKey(driverKey, request, newInterfaceGuid(), orventa);
    // Covers both a driver key that could not be created and a write in it that failed; the
    // enumeration entry is then not attempted.
    if (status != ERROR_SUCCESS)
        return statusResult(status, "install");
    const RegKey enumKey = RegKey::create(HKEY_LOCAL_MACHINE, entry.enumPath, &status);
    if (enumKey)
        status = writeEnumEntry(enumKey, request, entry.driver);
    // A device installed unplugged or disabled is not started here; changeEntry() does that once
    // it begins to run.
    if (status == ERROR_SUCCESS && orventa && entry.running())
        status = vadapter::VirtualAdapter(entry, vadapter::systemClockMs).start();
    if (status == ERROR_SUCCESS)
        status = transaction.commit();
    if (status != ERROR_SUCCESS)
        return statusResult(status, "install");
    // The caller may pass null. The entry is handed over once the commit has succeeded, even if
    // the notification then fails.
    if (installed)
        *installed = entry;
    return announce();
}

Result remove(const std::string& name) {
    const auto device = findDevice(name);
    if (!device)
        return refused("no device named " + name + " (see orvdev list)");
    reg::RegTransaction transaction(HKEY_LOCAL_MACHINE);
    LONG status = transaction.status();
    if (status == ERROR_SUCCESS)
        status = RegDeleteTreeA(HKEY_LOCAL_MACHINE, device->enumPath.c_str());
    if (status == ERROR_SUCCESS) {
        // With an entry at PCI\X\instance, X is checked first and PCI second. The order is needed
        // because PCI is not empty until X is gone; another device with the same id keeps both.
        const std::string deviceIdPath = parentOf(device->enumPath);
        deleteIfEmpty(deviceIdPath);
        deleteIfEmpty(parentOf(deviceIdPath));
        status = RegDeleteTreeA(HKEY_LOCAL_MACHINE, device->driverKeyPath().c_str());
        // A driver key that is already missing counts as removed, so a half-present device can
        // still be cleared away.
        if (status == ERROR_FILE_NOT_FOUND)
            status = ERROR_SUCCESS;
    }
    if (status == ERROR_SUCCESS)
        status = transaction.commit();
    if (status != ERROR_SUCCESS)
        return statusResult(status, "remove " + name);
    return announce();
}

// The registry stores the opposite, a disabled bit, so enabling clears it and disabling sets it.
// Other configuration flags are kept.
Result setEnabled(const std::string& name, bool enabled) {
    return enabled
               ? changeEntry(name, devdb::kConfigFlags, 0, devdb::kConfigFlagDisabled, "enable")
               : changeEntry(name, devdb::kConfigFlags, devdb::kConfigFlagDisabled, 0, "disable");
}

// Here the stored value has the same sense as the argument: bit 1 on means plugged in.
Result setPlugged(const std::string& name, bool plugged) {
    return plugged ? changeEntry(name, devdb::kPresent, 1, 0, "plug in")
                   : changeEntry(name, devdb::kPresent, 0, 1, "unplug");
}

std::vector<std::string> knownServices() {
    std::vector<std::string> names;
    for (const ServiceTemplate& service : kServices)
        names.emplace_back(service.name);
    return names;
}

Result registerService(const std::string& name, std::optional<StartType> start) {
    const ServiceTemplate* found = nullptr;
    for (const ServiceTemplate& service : kServices) {
        if (equalsIgnoringCase(service.name, name))
            found = &service;
    }
    if (!found)
        return refused("unknown service " + name + " (Lanvox or WZCSVC)");
    reg::RegTransaction transaction(HKEY_LOCAL_MACHINE);
    LONG status = transaction.status();
    const RegKey key =
        RegKey::create(HKEY_LOCAL_MACHINE,
                       std::string("SYSTEM\\CurrentControlSet\\Services\\") + found->name, &status);
    auto step = [&](auto&& write) {
        if (status == ERROR_SUCCESS)
            status = write();
    };
    step([&] { return key.setDword("Type", found->type); });
    step([&] { return key.setDword("Start", static_cast<DWORD>(start.value_or(found->start))); });
    step([&] { return key.setDword("ErrorControl", found->errorControl); });
    step([&] { return key.setString("ImagePath", imagePathOf(*found), REG_EXPAND_SZ); });
    step([&] { return key.setString("DisplayName", found->displayName); });
    step([&] { return key.setString("Description", found->description); });
    if (found->objectName)
        step([&] { return key.setString("ObjectName", found->objectName); });
    if (status == ERROR_SUCCESS)
        status = transaction.commit();
    if (status != ERROR_SUCCESS)
        return statusResult(status, "register " + name);
    return announce();
}

Result setWindowsVersion(const std::string& name) {
    const auto version = windowsVersionNamed(name);
    if (!version)
        return refused("unknown Windows version " + name + " (95, 98, me, nt4, 2000 or xp)");
    // Qualified because this function has the same name and would hide the one in the outer
    // namespace.
    if (const LONG status = orv::setWindowsVersion(*version); status != ERROR_SUCCESS)
        return statusResult(status, "set the Windows version");
    return announce();
}

Result loadScenarioFile(const std::string& path) {
    // Opened in binary, so the parser gets the bytes as they are in the file.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return refused("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    const auto loaded = vadapter::loadScenarioText(text.str());
    if (!loaded) {
        // A positive line number is added to the path, as in office.reg:12; otherwise the message
        // names the file alone.
        const std::string where = loaded.line > 0 ? path + ":" + std::to_string(loaded.line) : path;
        return refused(where + ": " + loaded.message);
    }
    return announce();
}

Result clearScenario() {
    // The qualifier is needed here too: without it the call would name this function itself.
    if (const LONG status = vadapter::clearScenario(); status != ERROR_SUCCESS)
        return statusResult(status, "clear the scenario");
    return announce();
}

namespace {

// The installing user's pass phrase setting, unless the user already chose one.
Result makeUserSettings() {
    LONG status = ERROR_SUCCESS;
    const RegKey key = RegKey::create(HKEY_CURRENT_USER, orv::suite::kKey, &status);
    // Written only if no value exists, so installing again keeps the user's choice. It belongs to
    // the current user, while the caller's transaction is on the machine's hive.
    if (status == ERROR_SUCCESS && !key.string(orv::suite::kPassPhrase))
        status = key.setString(orv::suite::kPassPhrase, orv::suite::kInstalledPassPhrase);
    if (status != ERROR_SUCCESS)
        return statusResult(status, "make the user's settings");
    return {};
}

} // namespace

Result makeSuiteSettings(const std::string& utilityPath) {
    if (utilityPath.empty())
        return refused("the utility's path cannot be empty");
    // Quoted only when there is a space, since a command line would otherwise be split there:
    // /opt/my suite/tool becomes "/opt/my suite/tool". The path value below stays unquoted, as it
    // is not a command line.
    const std::string command =
        utilityPath.find(' ') != std::string::npos ? "\"" + utilityPath + "\"" : utilityPath;
    reg::RegTransaction transaction(HKEY_LOCAL_MACHINE);
    LONG status = transaction.status();
    const RegKey key = RegKey::create(HKEY_LOCAL_MACHINE, orv::suite::kKey, &status);
    if (status == ERROR_SUCCESS)
        status = key.setString(orv::suite::kUtilityCommand, command);
    if (status == ERROR_SUCCESS)
        status = key.setString(orv::suite::kUtilityPath, utilityPath);
    if (status == ERROR_SUCCESS)
        status = key.setString(orv::suite::kShowIcon, "1");
    if (status == ERROR_SUCCESS)
        status = transaction.commit();
    if (status != ERROR_SUCCESS)
        return statusResult(status, "make the suite's settings");
    // Runs after the machine-wide settings are committed. If it fails, those settings stay and the
    // function returns without the notification.
    if (const Result user = makeUserSettings(); !user)
        return user;
    return announce();
}

} // namespace orv::devinstall
