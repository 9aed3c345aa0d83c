// The install tool, run as the program it is: what it writes, what it
// refuses, and that each change is announced.
#include "platform/win32/reg_key.h"
#include "platform/win32/device_change.h"
#include "platform/win32/device_db.h"
#include "platform/win32/regfile.h"
#include "platform/win32/winver.h"

#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

using orv::test::runProgram;
using orv::RegKey;

// The length of the change file serves as the count, since one announcement makes it one byte
// longer. A file that does not exist yet sets the error code instead of throwing, and counts as 0.
std::uintmax_t changesSoFar() {
    std::error_code none;
    const auto size = std::filesystem::file_size(orv::deviceChangeFile(), none);
    return none ? 0 : size;
}

// The whole of HKLM as text, so that comparing two exports reveals a change in any key or value
// there. HKEY_CURRENT_USER is not part of it.
std::string machineRegistry() {
    orv::reg::KeyName all;
    orv::reg::parseKeyName("HKLM", all);
    std::string text;
    orv::reg::exportRegText(all, text);
    return text;
}

// The tests rely on starting from an empty root: the first change is number 1 and the first
// adapter gets driver key 0000.
class OrvDev : public testing::Test {
protected:
    orv::test::TempRoot root;

    std::string writeFile(const std::string& name, const std::string& text) {
        const auto path = root.path() / name;
        std::ofstream(path) << text;
        return path.string();
    }
    // Walks the three levels below the enumeration root (enumerator, device, instance) and returns
    // the first instance whose name value matches, or an empty string if there is none. The path
    // starts at HKEY_LOCAL_MACHINE, so callers open it from there and not from the enumeration
    // root.
    static std::string enumPathOf(const std::string& name) {
        const RegKey enumRoot = RegKey::open(HKEY_LOCAL_MACHINE, orv::devdb::kEnumRoot);
        for (const auto& enumerator : enumRoot.subkeys()) {
            const RegKey e = RegKey::open(enumRoot.get(), enumerator);
            for (const auto& device : e.subkeys()) {
                const RegKey d = RegKey::open(e.get(), device);
                for (const auto& instance : d.subkeys()) {
                    const std::string path = std::string(orv::devdb::kEnumRoot) + "\\" +
                                             enumerator + "\\" + device + "\\" + instance;
                    // An instance without a name value compares unequal to any name, so it is
                    // passed over.
                    if (RegKey::open(HKEY_LOCAL_MACHINE, path).string(orv::devdb::kName) == name)
                        return path;
                }
            }
        }
        return "";
    }
};

TEST_F(OrvDev, InstallWritesTheDeviceDatabaseAndAnnouncesIt) {
    // The loopback interface lo is used because the tool refuses an interface that does not exist,
    // and lo is there on an ordinary Linux machine without extra setup.
    const auto run = runProgram("orvdev", {"install", "wlan0", "lo"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // An install writes many values under several keys but is announced once.
    EXPECT_EQ(changesSoFar(), 1u);

    const RegKey entry = RegKey::open(HKEY_LOCAL_MACHINE, enumPathOf("wlan0"));
    ASSERT_TRUE(entry);
    const auto ids = entry.value(orv::devdb::kHardwareId);
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->type, DWORD(REG_MULTI_SZ));
    // A REG_MULTI_SZ holds strings that each end in a null character, with one more null after the
    // last. Building a string from the bare pointer stops at the first null and so yields the
    // first id only.
    const std::string firstId(reinterpret_cast<const char*>(ids->data.data()));
    EXPECT_NE(firstId.find("VEN_ORVT&DEV_W11B"), std::string::npos);
    // The driver value is the link from the device entry to its driver key: the class GUID and a
    // four-digit number, here 0000, which is also the name of the subkey opened below.
    EXPECT_EQ(entry.string(orv::devdb::kDriver), std::string(orv::devdb::kNetClassGuid) + "\\0000");
    EXPECT_EQ(entry.string(orv::devdb::kClassGuid), orv::devdb::kNetClassGuid);
    EXPECT_EQ(entry.dword(orv::devdb::kPresent), 1u);
    EXPECT_EQ(entry.dword(orv::devdb::kConfigFlags), 0u);
    EXPECT_EQ(entry.string(orv::devdb::kInterface), "lo");

    const RegKey driver =
        RegKey::open(HKEY_LOCAL_MACHINE, std::string(orv::devdb::kNetClassKey) + "\\0000");
    ASSERT_TRUE(driver);
    EXPECT_TRUE(driver.string("DriverDesc"));
    EXPECT_TRUE(driver.string("DriverVersion"));
    // A missing value becomes an empty string, which fails the pattern below instead of throwing.
    const std::string guid = driver.string("NetCfgInstanceId").value_or("");
    EXPECT_TRUE(
        std::regex_match(guid, std::regex(R"(\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\})")))
        << guid;
    // The exported device name must carry the same GUID as NetCfgInstanceId, because it is what
    // leads from the adapter to its device.
    const auto exported = RegKey::open(driver.get(), "Linkage").value("Export");
    ASSERT_TRUE(exported);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(exported->data.data())),
              "\\Device\\" + guid);
    EXPECT_EQ(RegKey::open(driver.get(), "Ndi\\Interfaces").string("LowerRange"), "ethernet");

    // A second adapter gets its own driver key and interface GUID.
    ASSERT_EQ(runProgram("orvdev", {"install", "wlan1", "lo"}).exitCode, 0);
    const RegKey second =
        RegKey::open(HKEY_LOCAL_MACHINE, std::string(orv::devdb::kNetClassKey) + "\\0001");
    // The fallback is the first adapter's GUID, so a missing value fails this check instead of
    // passing as different.
    EXPECT_NE(second.string("NetCfgInstanceId").value_or(guid), guid);
}

// Covers adapters that the suite should not take for its own. Repeated --hardware-id options are
// kept in the order given, so the foreign id comes first although the suite's own id follows. A
// list given to --lower-range is stored as one string.
TEST_F(OrvDev, DevicesThatDoNotMatchCanBeInstalled) {
    ASSERT_EQ(
        runProgram("orvdev", {"install", "nic", "lo", "--hardware-id", "PCI\\VEN_8086&DEV_100E",
                              "--hardware-id", "PCI\\VEN_ORVT&DEV_W11B"})
            .exitCode,
        0);
    ASSERT_EQ(
        runProgram("orvdev", {"install", "multi", "lo", "--lower-range", "ethernet,wlan"}).exitCode,
        0);
    const RegKey nic = RegKey::open(HKEY_LOCAL_MACHINE, enumPathOf("nic"));
    const auto ids = nic.value(orv::devdb::kHardwareId);
    ASSERT_TRUE(ids);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ids->data.data())),
              "PCI\\VEN_8086&DEV_100E");
    // The device named multi was installed second, so its driver key is 0001.
    const RegKey multi =
        RegKey::open(HKEY_LOCAL_MACHINE, std::string(orv::devdb::kNetClassKey) + "\\0001");
    EXPECT_EQ(RegKey::open(multi.get(), "Ndi\\Interfaces").string("LowerRange"), "ethernet,wlan");
    EXPECT_EQ(changesSoFar(), 2u);
}

TEST_F(OrvDev, EnableDisablePlugUnplugAndRemove) {
    ASSERT_EQ(runProgram("orvdev", {"install", "wlan0", "lo"}).exitCode, 0);
    const std::string path = enumPathOf("wlan0");
    // Each row moves a value away from where it stood, so a command that does nothing is noticed.
    // The install leaves the flags at 0 and present at 1; the flags then go to 1 and back to 0,
    // and present goes to 0 and back to 1.
    const struct {
        const char* command;
        const char* value;
        DWORD expected;
    } rows[] = {
        {"disable", orv::devdb::kConfigFlags, 1},
        {"enable", orv::devdb::kConfigFlags, 0},
        {"unplug", orv::devdb::kPresent, 0},
        {"plug", orv::devdb::kPresent, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        const auto before = changesSoFar();
        const auto run = runProgram("orvdev", {row.command, "wlan0"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(RegKey::open(HKEY_LOCAL_MACHINE, path).dword(row.value), row.expected);
        EXPECT_EQ(changesSoFar(), before + 1);
    }
    ASSERT_EQ(runProgram("orvdev", {"remove", "0000"}).exitCode, 0); // by driver key number
    // Removing must delete both halves, the device's instance key and its driver key. The instance
    // path was found before the removal, since a search by name would no longer find it.
    EXPECT_FALSE(RegKey::open(HKEY_LOCAL_MACHINE, path));
    EXPECT_FALSE(
        RegKey::open(HKEY_LOCAL_MACHINE, std::string(orv::devdb::kNetClassKey) + "\\0000"));
}

TEST_F(OrvDev, BadInputIsRefusedAndChangesNothing) {
    ASSERT_EQ(runProgram("orvdev", {"install", "wlan0", "lo"}).exitCode, 0);
    const std::string malformed = writeFile("bad.reg", R"(REGEDIT4

[HKEY_LOCAL_MACHINE\Software\OrvPlatform\Scenario\Networks\one]
"SSID"="Fine"
"BSSID"="02:00:00:00:00:01"
"Channel"=dword:00000001

[HKEY_LOCAL_MACHINE\Software\OrvPlatform\Scenario\Networks\two]
"SSID"="Broken"
"BSSID"="02:00:00:00:00:02"
"Channel"=dword:00000063
)");
    const std::string outside =
        writeFile("outside.reg", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Elsewhere]\n");
    const std::string syntax = writeFile(
        "syntax.reg",
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\OrvPlatform\\Scenario]\n\"Name\"=oops\n");
    // Rows that try wlan1 use a name that is still free, so only the fault named in the row can
    // cause the refusal. The row that installs wlan0 again depends on the install at the start of
    // the test.
    const struct {
        std::vector<std::string> args;
        std::string says;
    } rows[] = {
        {{"remove", "nosuch"}, "no device named nosuch"},
        {{"unplug", "nosuch"}, "no device named nosuch"},
        {{"plug", "nosuch"}, "no device named nosuch"},
        {{"enable", "nosuch"}, "no device named nosuch"},
        {{"disable", "nosuch"}, "no device named nosuch"},
        {{"install", "wlan1", "nosuchif0"}, "no network interface nosuchif0"},
        {{"install", "wlan0", "lo"}, "installed already"},
        {{"install", "bad\\name", "lo"}, "device name"},
        {{"install", "wlan1"}, "install takes a NAME and an INTERFACE"},
        {{"install", "wlan1", "lo", "--hardware-id"}, "--hardware-id needs an id"},
        {{"scenario", malformed}, "bad.reg:11: network two: Channel must be from 1 to 14"},
        {{"scenario", outside}, "outside.reg:3:"},
        {{"scenario", syntax}, "syntax.reg:4:"},
        {{"scenario", "/nonexistent.reg"}, "cannot read"},
        {{"service", "Spooler"}, "unknown service Spooler"},
        {{"service", "Lanvox", "--start", "sometimes"}, "unknown start type"},
        {{"winver", "vista"}, "unknown Windows version vista"},
        {{"frobnicate"}, "unknown command"},
        {{}, "no command"},
    };
    // The baseline is taken after the valid install and used for all rows, so a change left by one
    // row would also fail the rows after it.
    const std::string registry = machineRegistry();
    const auto changes = changesSoFar();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.says);
        const auto run = runProgram("orvdev", row.args);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
        EXPECT_EQ(machineRegistry(), registry);
        EXPECT_EQ(changesSoFar(), changes);
    }
}

// The single service command runs after the one that registers them all, so the start type it asks
// for is the one that remains: demand is stored as 3.
TEST_F(OrvDev, RegistersTheServices) {
    ASSERT_EQ(runProgram("orvdev", {"services"}).exitCode, 0);
    ASSERT_EQ(runProgram("orvdev", {"service", "WZCSVC", "--start", "demand"}).exitCode, 0);
    const struct {
        const char* name;
        DWORD type, start;
        const char* image;
    } rows[] = {{"Lanvox", 1, 3, ORV_BIN_DIR "/lanvoxd"}, // the service program beside orvdev
                {"WZCSVC", 0x20, 3, "%SystemRoot%\\System32\\svchost.exe -k netsvcs"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const RegKey key = RegKey::open(
            HKEY_LOCAL_MACHINE, std::string("SYSTEM\\CurrentControlSet\\Services\\") + row.name);
        ASSERT_TRUE(key);
        EXPECT_EQ(key.dword("Type"), row.type);
        EXPECT_EQ(key.dword("Start"), row.start);
        EXPECT_EQ(key.dword("ErrorControl"), 1u);
        EXPECT_EQ(key.string("ImagePath"), row.image);
        EXPECT_TRUE(key.string("DisplayName"));
    }
    // Changes are not counted per command here: the two commands together leave three
    // announcements.
    EXPECT_EQ(changesSoFar(), 3u);
}

TEST_F(OrvDev, SetsTheWindowsVersionAndTheSuiteSettings) {
    ASSERT_EQ(runProgram("orvdev", {"winver", "xp"}).exitCode, 0);
    OSVERSIONINFOA info{};
    // GetVersionExA reads the size field to learn which structure it was given, so it must be set
    // before the call. The version was set by another process, the tool, and is read back here in
    // the test's own.
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwMajorVersion, 5u);
    EXPECT_EQ(info.dwMinorVersion, 1u);

    // The space in the path is deliberate. OrvWCfg keeps the path in quotes, so that it stays one
    // word in a command line, while AdvCfgPath keeps it bare.
    ASSERT_EQ(runProgram("orvdev", {"settings", "--utility", "/opt/orv wake/QZwAdvCfg"}).exitCode,
              0);
    const RegKey suite = RegKey::open(HKEY_LOCAL_MACHINE, "Software\\OrvWake");
    EXPECT_EQ(suite.string("OrvWCfg"), "\"/opt/orv wake/QZwAdvCfg\"");
    EXPECT_EQ(suite.string("AdvCfgPath"), "/opt/orv wake/QZwAdvCfg");
    EXPECT_EQ(suite.string("ShowIcon"), "1");

    // The installing user gets the installed pass phrase once; a phrase the
    // user chose afterwards is kept.
    const RegKey user = RegKey::open(HKEY_CURRENT_USER, "Software\\OrvWake");
    EXPECT_EQ(user.string("PrivateKeyPassPhrase"), "tulip");
    ASSERT_EQ(user.setString("PrivateKeyPassPhrase", "cedar"), ERROR_SUCCESS);

    // Without --utility the path falls back to the program in the build's own directory. This
    // second run replaces the machine-wide path but must leave the user's phrase alone.
    ASSERT_EQ(runProgram("orvdev", {"settings"}).exitCode, 0);
    EXPECT_EQ(RegKey::open(HKEY_LOCAL_MACHINE, "Software\\OrvWake").string("AdvCfgPath"),
              std::string(ORV_BIN_DIR) + "/QZwAdvCfg");
    EXPECT_EQ(user.string("PrivateKeyPassPhrase"), "cedar");
}

TEST_F(OrvDev, LoadsTheScenarioFilesOfTheRepository) {
    // The files are loaded one after another into the same root, and the counts fall from 7 to 2
    // to 0. A load that only added networks could not reach them, so each scenario must replace
    // the one before it.
    const struct {
        const char* file;
        std::size_t networks;
    } rows[] = {{"office.reg", 7}, {"adhoc.reg", 2}, {"empty.reg", 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const auto run = runProgram(
            "orvdev", {"scenario", std::string(ORV_SOURCE_DIR) + "/scenarios/" + row.file});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(RegKey::open(HKEY_LOCAL_MACHINE, "Software\\OrvPlatform\\Scenario\\Networks")
                      .subkeys()
                      .size(),
                  row.networks);
    }
}

// Help that was asked for goes to standard output and ends with 0, whereas a call without a
// command is refused with a message on standard error.
TEST_F(OrvDev, HelpSaysWhatItDoes) {
    const auto run = runProgram("orvdev", {"--help"});
    EXPECT_EQ(run.exitCode, 0);
    for (const char* command : {"install", "remove", "enable", "disable", "plug", "unplug",
                                "services", "winver", "scenario", "settings"})
        EXPECT_NE(run.out.find(command), std::string::npos) << command;
}

} // namespace
