#include "platform/win32/setupapi.h"

#include "platform/win32/device_db.h"
#include "platform/win32/last_error.h"
#include "platform/win32/regfile.h"
#include "tests/support/in_child.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Written in upper case because GuidTextRoundTrips compares guidText's output with it character by
// character.
constexpr const char* kNet = "{4D36E972-E325-11CE-BFC1-08002BE10318}";

struct Device {
    const char* instance; // below the enumeration root
    // A multi-string: each id ends in a NUL and one more NUL ends the list. It is a std::string
    // with an explicit length because a plain literal would stop at the first NUL.
    std::string hardwareIds;
    const char* driver;
    const char* classGuid;
    // This and disabled are written as the last digit after seven zeros, so they must be single
    // digits. A device can be present and disabled at once.
    int present;
    int disabled;
};

// Writes devices the way the install tool does, as REGEDIT4 text.
std::string devicesText(const std::vector<Device>& devices) {
    // Both class keys are written even for an empty device list. The keyboard class gives the
    // class filter something to leave out.
    std::string text = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\" + std::string(orv::devdb::kNetClassKey) +
                       "]\n\"Class\"=\"Net\"\n"
                       "[HKEY_LOCAL_MACHINE\\" +
                       std::string(orv::devdb::kClassRoot) +
                       "\\{4D36E96B-E325-11CE-BFC1-08002BE10318}]\n\"Class\"=\"Keyboard\"\n";
    for (const Device& d : devices) {
        std::string hex;
        // Taken as unsigned so that a byte of 0x80 or more is not sign-extended into eight hex
        // digits. The four-byte buffer holds two digits, a comma and the terminator: 'A' becomes
        // "41,".
        for (unsigned char c : d.hardwareIds) {
            char byte[4];
            std::snprintf(byte, sizeof byte, "%02x,", c);
            hex += byte;
        }
        // Drops the comma after the last byte. The check matters because pop_back on an empty
        // string is undefined.
        if (!hex.empty())
            hex.pop_back();
        text += "[HKEY_LOCAL_MACHINE\\" + std::string(orv::devdb::kEnumRoot) + "\\" + d.instance +
                "]\n\"HardwareID\"=hex(7):" + hex + "\n\"Driver\"=\"" + d.driver +
                "\"\n\"ClassGUID\"=\"" + d.classGuid + "\"\n\"OrvPresent\"=dword:0000000" +
                std::to_string(d.present) + "\n\"ConfigFlags\"=dword:0000000" +
                std::to_string(d.disabled) + "\n";
    }
    return text;
}

class DeviceInstallation : public testing::Test {
protected:
    orv::test::TempRoot root;

    // Can be called again within a case to rewrite a device. A failed ASSERT here leaves only this
    // function, and the calling case runs on.
    void install(const std::vector<Device>& devices) {
        const auto result = orv::reg::importRegText(devicesText(devices));
        ASSERT_TRUE(result) << result.line << ": " << result.message;
    }
    static GUID netClass() {
        GUID guid{};
        EXPECT_TRUE(orv::parseGuid(kNet, guid));
        return guid;
    }
    // The instance numbers' hardware ids, in list order.
    static std::vector<std::string> listed(HDEVINFO list) {
        std::vector<std::string> ids;
        // The structure carries its own size in the first field, which SetupAPI requires the
        // caller to fill in.
        SP_DEVINFO_DATA device{sizeof device, {}, 0, 0};
        for (DWORD i = 0; SetupDiEnumDeviceInfo(list, i, &device); ++i) {
            char buffer[1000];
            DWORD type = 0;
            if (SetupDiGetDeviceRegistryPropertyA(list, &device, SPDRP_HARDWAREID, &type,
                                                  reinterpret_cast<BYTE*>(buffer), sizeof buffer,
                                                  nullptr))
                ids.emplace_back(buffer);
        }
        // The loop ends on any failure, so this confirms that it was the end of the list. It has
        // to come before another call can replace the error.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
        return ids;
    }
};

// The length is given because of the NULs inside: 37 + 1 for the first id, 21 + 1 for the second
// and 1 to end the list make 61. The buffer sizes 61 and 60 in the property case depend on it.
const std::string kOrvIds("PCI\\VEN_ORVT&DEV_W11B&SUBSYS_00011A2B\0PCI\\VEN_ORVT&DEV_W11B\0\0", 61);

TEST_F(DeviceInstallation, GuidTextRoundTrips) {
    GUID guid{};
    ASSERT_TRUE(orv::parseGuid("{4d36e972-e325-11ce-bfc1-08002be10318}", guid));
    EXPECT_EQ(orv::guidText(guid), kNet);
    // Each text has a fault of its own: empty, no braces, one digit short, a wrong separator, and
    // a character that is not a hex digit.
    for (const char* bad :
         {"", "4D36E972-E325-11CE-BFC1-08002BE10318", "{4D36E972-E325-11CE-BFC1-08002BE1031}",
          "{4D36E972+E325-11CE-BFC1-08002BE10318}", "{4D36E972-E325-11CE-BFC1-08002BE1031G}"})
        EXPECT_FALSE(orv::parseGuid(bad, guid)) << bad;
}

TEST_F(DeviceInstallation, ClassGuidsFromName) {
    install({});
    GUID guids[10];
    // Starts at a value that no call here should give, so a call that leaves it unwritten is
    // noticed.
    DWORD required = 99;
    ASSERT_TRUE(SetupDiClassGuidsFromNameA("net", guids, 10, &required)) << "case ignored";
    EXPECT_EQ(required, 1u);
    EXPECT_EQ(guids[0], netClass());
    ASSERT_TRUE(SetupDiClassGuidsFromNameA("Modem", guids, 10, &required));
    EXPECT_EQ(required, 0u) << "an unknown class is found nowhere, without failing";
    // With room for no GUIDs the call fails, but it must still report how many it needs.
    EXPECT_FALSE(SetupDiClassGuidsFromNameA("Net", guids, 0, &required));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(required, 1u);
}

TEST_F(DeviceInstallation, ListsPresentDevicesOfTheClassInOrder) {
    // The rows differ in one respect at a time: an ordinary device, a disabled one, an unplugged
    // one, and one of another class.
    install({
        {"PCI\\VEN_ORVT&DEV_W11B\\1", kOrvIds, "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0000", kNet,
         1, 0},
        {"PCI\\VEN_ORVT&DEV_W11B\\2", std::string("second\0\0", 8),
         "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001", kNet, 1, 1},
        {"PCI\\VEN_ORVT&DEV_W11B\\3", std::string("unplugged\0\0", 11),
         "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0002", kNet, 0, 0},
        {"USB\\VID_1234\\1", std::string("keyboard\0\0", 10),
         "{4D36E96B-E325-11CE-BFC1-08002BE10318}\\0000", "{4D36E96B-E325-11CE-BFC1-08002BE10318}",
         1, 0},
    });
    const GUID net = netClass();
    HDEVINFO present = SetupDiGetClassDevsA(&net, nullptr, nullptr, DIGCF_PRESENT);
    ASSERT_NE(present, INVALID_HANDLE_VALUE);
    // The disabled device is listed as well, because DIGCF_PRESENT asks whether a device is
    // plugged in, not whether it is running.
    EXPECT_EQ(listed(present),
              (std::vector<std::string>{"PCI\\VEN_ORVT&DEV_W11B&SUBSYS_00011A2B", "second"}));
    // Without the flag the unplugged device joins, which makes three. The keyboard stays out
    // because the class filter still applies.
    HDEVINFO all = SetupDiGetClassDevsA(&net, nullptr, nullptr, 0);
    EXPECT_EQ(listed(all).size(), 3u);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(present));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(all));
    // The handle is dead after the first destroy, so a second destroy and the enumeration below
    // must both fail.
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(all));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SP_DEVINFO_DATA device{sizeof device, {}, 0, 0};
    EXPECT_FALSE(SetupDiEnumDeviceInfo(all, 0, &device));
}

TEST_F(DeviceInstallation, PropertiesFollowTheCallersBuffer) {
    install({{"PCI\\VEN_ORVT&DEV_W11B\\1", kOrvIds, "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0000",
              kNet, 1, 0}});
    const GUID net = netClass();
    HDEVINFO list = SetupDiGetClassDevsA(&net, nullptr, nullptr, DIGCF_PRESENT);
    SP_DEVINFO_DATA device{sizeof device, {}, 0, 0};
    ASSERT_TRUE(SetupDiEnumDeviceInfo(list, 0, &device));

    // The hardware ids need 61 bytes, so 61 is the smallest size that works and 60 must fail. The
    // driver text has 38 + 5 characters and a terminator, 44 in all. No device description is ever
    // written, which gives ERROR_INVALID_DATA, whereas 0x99 is no known property and gives
    // ERROR_INVALID_PARAMETER.
    const struct {
        DWORD property;
        DWORD bufferSize;
        BOOL ok;
        DWORD error;
        DWORD type;
        std::string data;
    } cases[] = {
        {SPDRP_HARDWAREID, 1000, TRUE, 0, REG_MULTI_SZ, kOrvIds},
        {SPDRP_HARDWAREID, 61, TRUE, 0, REG_MULTI_SZ, kOrvIds},
        {SPDRP_HARDWAREID, 60, FALSE, ERROR_INSUFFICIENT_BUFFER, REG_MULTI_SZ, ""},
        {SPDRP_HARDWAREID, 0, FALSE, ERROR_INSUFFICIENT_BUFFER, REG_MULTI_SZ, ""},
        {SPDRP_DRIVER, 1000, TRUE, 0, REG_SZ,
         std::string("{4D36E972-E325-11CE-BFC1-08002BE10318}\\0000\0", 44)},
        {SPDRP_DEVICEDESC, 1000, FALSE, ERROR_INVALID_DATA, 0, ""},
        {0x99, 1000, FALSE, ERROR_INVALID_PARAMETER, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.property) + " into " + std::to_string(c.bufferSize));
        // One byte more than the call is told about, so that a write past the end is caught even
        // for size 0.
        std::vector<BYTE> buffer(c.bufferSize + 1, 0xEE);
        DWORD type = 0;
        DWORD required = 0;
        // For size 0 a null pointer is passed, which is how callers ask for the needed size before
        // they allocate.
        const BOOL ok = SetupDiGetDeviceRegistryPropertyA(list, &device, c.property, &type,
                                                          c.bufferSize ? buffer.data() : nullptr,
                                                          c.bufferSize, &required);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(buffer[c.bufferSize], 0xEE) << "wrote past the buffer";
        if (ok) {
            EXPECT_EQ(type, c.type);
            // On success the size is the number of bytes written, terminators included, so the
            // comparison covers the NULs too.
            EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + required), c.data);
        } else {
            EXPECT_EQ(GetLastError(), c.error);
            if (c.error == ERROR_INSUFFICIENT_BUFFER) {
                // Only hardware id rows are too small at present. A short row for another property
                // would need its own expected size.
                EXPECT_EQ(required, kOrvIds.size());
            }
        }
    }
    SetupDiDestroyDeviceInfoList(list);
}

TEST_F(DeviceInstallation, DevNodeStatusFollowsPlugAndDisable) {
    install({
        {"PCI\\X\\1", kOrvIds, "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0000", kNet, 1, 0},
        {"PCI\\X\\2", kOrvIds, "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001", kNet, 1, 1},
    });
    const GUID net = netClass();
    HDEVINFO list = SetupDiGetClassDevsA(&net, nullptr, nullptr, DIGCF_PRESENT);
    SP_DEVINFO_DATA started{sizeof started, {}, 0, 0}, disabled{sizeof disabled, {}, 0, 0};
    ASSERT_TRUE(SetupDiEnumDeviceInfo(list, 0, &started));
    // The second entry is the disabled device because the list keeps the order of installation.
    ASSERT_TRUE(SetupDiEnumDeviceInfo(list, 1, &disabled));
    ULONG status = 0, problem = 0;
    ASSERT_EQ(CM_Get_DevNode_Status(&status, &problem, started.DevInst, 0), CR_SUCCESS);
    EXPECT_TRUE(status & DN_STARTED);
    EXPECT_EQ(problem, 0u);
    ASSERT_EQ(CM_Get_DevNode_Status(&status, &problem, disabled.DevInst, 0), CR_SUCCESS);
    EXPECT_FALSE(status & DN_STARTED);
    EXPECT_TRUE(status & DN_HAS_PROBLEM);
    EXPECT_EQ(problem, CM_PROB_DISABLED);

    // Unplugged after the list was taken: the node is gone.
    install({{"PCI\\X\\1", kOrvIds, "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0000", kNet, 0, 0}});
    // The list and its DevInst are unchanged, yet the answer is new: status is looked up at the
    // time of the call and not remembered from when the list was taken.
    EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, started.DevInst, 0), CR_NO_SUCH_DEVNODE);
    // Zero names no node at all, which is a different error from a node that has gone.
    EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, 0, 0), CR_INVALID_DEVNODE);
    EXPECT_EQ(CM_Get_DevNode_Status(nullptr, &problem, started.DevInst, 0), CR_INVALID_POINTER);
    SetupDiDestroyDeviceInfoList(list);
}

TEST_F(DeviceInstallation, FindsWhatTheInstallToolInstalls) {
    const std::string tool = std::string(ORV_BIN_DIR) + "/orvdev ";
    // The order matters: the tool numbers the drivers as they are installed, so wlan0 gets 0000
    // and wlan1 gets 0001. The third is unplugged and must not turn up in the list of present
    // devices.
    for (const char* arguments :
         {"install wlan0 lo", "install wlan1 lo --disabled", "install gone lo --unplugged"})
        ASSERT_EQ(std::system((tool + arguments + " >/dev/null").c_str()), 0) << arguments;
    GUID guids[10];
    DWORD count = 0;
    ASSERT_TRUE(SetupDiClassGuidsFromNameA("Net", guids, 10, &count));
    ASSERT_EQ(count, 1u);
    HDEVINFO list = SetupDiGetClassDevsA(&guids[0], nullptr, nullptr, DIGCF_PRESENT);
    std::vector<std::pair<std::string, bool>> found;
    SP_DEVINFO_DATA device{sizeof device, {}, 0, 0};
    for (DWORD i = 0; SetupDiEnumDeviceInfo(list, i, &device); ++i) {
        // Zeroed, and one byte is held back from the call, so the text is terminated whatever the
        // call writes.
        char driver[300] = {};
        ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(list, &device, SPDRP_DRIVER, nullptr,
                                                      reinterpret_cast<BYTE*>(driver),
                                                      sizeof driver - 1, nullptr));
        ULONG status = 0, problem = 0;
        ASSERT_EQ(CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0), CR_SUCCESS);
        found.emplace_back(driver, (status & DN_STARTED) != 0);
    }
    SetupDiDestroyDeviceInfoList(list);
    const std::string net = kNet;
    EXPECT_EQ(found, (std::vector<std::pair<std::string, bool>>{{net + "\\0000", true},
                                                                {net + "\\0001", false}}));
}

TEST_F(DeviceInstallation, ClassRootNeedsWriteAccessForFullAccess) {
    // Registry connections must not cross fork: the set-up runs in a child too.
    const auto runChild = [](auto&& body) { return orv::test::inChild(body); };
    ASSERT_EQ(runChild([] { return orv::reg::importRegText(devicesText({})) ? 0 : 1; }), 0);
    ASSERT_EQ(runChild([] {
                  HKEY key = SetupDiOpenClassRegKey(nullptr, KEY_ALL_ACCESS);
                  return key != INVALID_HANDLE_VALUE && RegCloseKey(key) == ERROR_SUCCESS ? 0 : 1;
              }),
              0);
    root.denyHiveWrites();
    EXPECT_EQ(runChild([] {
                  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                      return 10;
                  HKEY key = SetupDiOpenClassRegKey(nullptr, KEY_ALL_ACCESS);
                  if (key != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED)
                      return 11;
                  key = SetupDiOpenClassRegKey(nullptr, KEY_READ);
                  return key != INVALID_HANDLE_VALUE ? 0 : 12;
              }),
              0);
}

} // namespace
