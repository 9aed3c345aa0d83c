/*
 * Installs made-up network adapters and checks which ones discovery counts and which get a record.
 * Each test installs devices, sometimes rewrites their registry values directly, and then compares
 * the total, the disabled count and the number of records. The Windows version is set before each
 * test, because disabled adapters are treated differently on the NT family and on 98 and Me.
 * Further tests cover the matching rule, odd registry data, the limit on records and the removal
 * of devices.
 */
#include "adapter/discovery.h"

#include "adapter/os_version.h"
#include "platform/win32/registry.h"
#include "tests/support/loopback_adapter.h"
#include "tests/support/temp_root.h"
#include "tools/device_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using orv::devinstall::InstallRequest;

class Discovery : public testing::Test {
protected:
    orv::test::TempRoot root;

    // The tests run as Windows 2000 unless they switch, so a disabled adapter is counted as
    // disabled by default.
    void SetUp() override { useWindows("2000"); }

    // The version is set first and read by ReadOsVersion after that; in the other order discovery
    // would go on with the earlier one. A failed ASSERT returns from this helper only, not from
    // the test that called it.
    static void useWindows(const char* name) {
        ASSERT_TRUE(orv::devinstall::setWindowsVersion(name));
        ReadOsVersion();
    }
    static void install(const std::string& name, std::vector<std::string> ids = {},
                        const std::string& lowerRange = "ethernet", bool disabled = false) {
        InstallRequest request = orv::test::loopbackAdapter(name);
        // An empty list keeps the hardware ids that loopbackAdapter supplies.
        if (!ids.empty())
            request.hardwareIds = std::move(ids);
        request.lowerRange = lowerRange;
        request.disabled = disabled;
        const auto result = orv::devinstall::install(request);
        ASSERT_TRUE(result) << result.message;
    }
    // Gathers the results of two calls: the total and the disabled count come from CountAdapters,
    // the records from Enumerate. Comparing them as one value also shows whether the two calls
    // agree.
    struct Counts {
        int total;
        int disabled;
        int records;
        bool operator==(const Counts&) const = default;
    };
    static Counts discover(CAdapterList& list) {
        // Starts at an impossible count, so that a call which never writes it cannot look like
        // zero disabled adapters.
        int disabled = -1;
        const int total = CountAdapters(&disabled);
        return {total, disabled, list.Enumerate()};
    }
};

// Four of the eight devices match. The id may be in either case and may sit inside a longer
// string, but only the first id of the list counts, and the interface range must be ethernet
// alone.
TEST_F(Discovery, MatchingRuleAppliesInItsOrder) {
    const struct {
        const char* name;
        std::vector<std::string> ids;
        const char* lowerRange;
        bool matches;
    } devices[] = {
        {"upper id", {"PCI\\VEN_ORVT&DEV_W11B&SUBSYS_00011A2B"}, "ethernet", true},
        {"lower id", {"pci\\ven_orvt&dev_w11b&subsys_00011a2b"}, "ethernet", true},
        {"id inside", {"X\\ABC-VEN_ORVT&DEV_W11B-XYZ"}, "ethernet", true},
        {"mixed case range", {"PCI\\VEN_ORVT&DEV_W11B"}, "EtherNet", true},
        {"second id only", {"PCI\\VEN_8086&DEV_100E", "PCI\\VEN_ORVT&DEV_W11B"}, "ethernet", false},
        {"other maker", {"PCI\\VEN_8086&DEV_100E"}, "ethernet", false},
        {"two interface types", {"PCI\\VEN_ORVT&DEV_W11B"}, "ethernet,wlan", false},
        {"other interface type", {"PCI\\VEN_ORVT&DEV_W11B"}, "tokenring", false},
    };
    int expected = 0;
    for (const auto& d : devices) {
        std::string name = d.name;
        // The readable row names become device names with hyphens in place of spaces.
        std::replace(name.begin(), name.end(), ' ', '-');
        install(name, d.ids, d.lowerRange);
        // A bool adds 1 when true, so the expected count follows the table when rows are added.
        expected += d.matches;
    }
    CAdapterList list;
    EXPECT_EQ(discover(list), (Counts{expected, 0, expected}));
    for (int i = 0; i < expected; ++i)
        EXPECT_EQ(std::string(list.m_Records[i].szDriverDesc),
                  "Orventa 802.11b Wireless PCI Adapter");
}

// Overwrites each device's HardwareID with raw bytes of a chosen type. Two of the six still match:
// the plain string and the 1000 bytes (983 + 17) that end in the id with no terminator. The value
// of 1200 bytes is not matched.
TEST_F(Discovery, OddHardwareIdListsAreReadWithinTheirBytes) {
    const struct {
        const char* name;
        DWORD type;
        // A std::string with an explicit length keeps embedded zero bytes, which a char pointer
        // would end at.
        std::string data;
        bool matches;
    } cases[] = {
        {"empty-list", REG_MULTI_SZ, std::string("\0\0", 2), false},
        {"plain-string", REG_SZ, std::string("PCI\\VEN_ORVT&DEV_W11B\0", 22), true},
        {"unterminated", REG_BINARY, std::string(999, 'A') + "\x01", false},
        {"unterminated-match", REG_BINARY, std::string(983, 'A') + "VEN_ORVT&DEV_W11B", true},
        {"too-long", REG_MULTI_SZ, std::string(1200, 'A'), false},
        {"nothing", REG_MULTI_SZ, "", false},
    };
    int expected = 0;
    for (const auto& c : cases) {
        install(c.name);
        const auto device = orv::devinstall::findDevice(c.name);
        ASSERT_TRUE(device);
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, device->enumPath.c_str(), &key), ERROR_SUCCESS);
        // The size is passed exactly as in the row, so a value without a terminator is stored
        // without one.
        ASSERT_EQ(RegSetValueExA(key, "HardwareID", 0, c.type,
                                 reinterpret_cast<const BYTE*>(c.data.data()),
                                 static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        expected += c.matches;
    }
    CAdapterList list;
    EXPECT_EQ(discover(list), (Counts{expected, 0, expected}));
}

TEST_F(Discovery, RecordsCarryTheDriverKeyValues) {
    install("wlan0");
    CAdapterList list;
    ASSERT_EQ(list.Enumerate(), 1);
    const ADAPTER_RECORD& record = list.m_Records[0];
    EXPECT_STREQ(record.szDriverKey, "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0000");
    EXPECT_STREQ(record.szDriverVersion, "1.1.2.0");
    const std::string guid = record.szInstanceId;
    // A GUID in braces has 32 hex digits, 4 hyphens and 2 braces.
    ASSERT_EQ(guid.size(), 38u);
    EXPECT_EQ(std::string(record.szExport), "\\Device\\" + guid);
}

// On 2000 and XP the disabled adapter is reported as disabled and gets no record. On 98 and Me it
// is not told apart: the disabled count is 0 and both get records.
TEST_F(Discovery, DisabledAdaptersCountOnTheNtFamilyOnly) {
    install("on");
    install("off", {}, "ethernet", true);
    const struct {
        const char* windows;
        Counts counts;
    } cases[] = {{"2000", {2, 1, 1}}, {"xp", {2, 1, 1}}, {"98", {2, 0, 2}}, {"me", {2, 0, 2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windows);
        useWindows(c.windows);
        // A new list for each version, so that no record from the pass before can be mistaken for
        // a result.
        CAdapterList list;
        EXPECT_EQ(discover(list), c.counts);
    }
}

// The count goes on past the table's end while the records stop at 100, so index 99, with driver
// key 0099, is the last one filled.
TEST_F(Discovery, TheHundredAndFirstAdapterIsCountedButGetsNoRecord) {
    for (int i = 0; i < 101; ++i)
        install("wlan" + std::to_string(i));
    CAdapterList list;
    EXPECT_EQ(discover(list), (Counts{101, 0, 100}));
    EXPECT_STREQ(list.m_Records[99].szDriverKey, "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0099");
}

TEST_F(Discovery, RemovingTheFirstOfTwoShiftsTheSecondToTheFront) {
    install("first");
    install("second");
    CAdapterList list;
    ASSERT_EQ(list.Enumerate(), 2);
    // Copied into a string, because the next Enumerate writes over the records.
    const std::string second = list.m_Records[1].szDriverKey;
    ASSERT_TRUE(orv::devinstall::remove("first"));
    EXPECT_EQ(list.Enumerate(), 1);
    EXPECT_EQ(std::string(list.m_Records[0].szDriverKey), second);
    // An unplugged device drops out of the total as well, unlike a disabled one.
    ASSERT_TRUE(orv::devinstall::setPlugged("second", false));
    EXPECT_EQ(discover(list), (Counts{0, 0, 0}));
}

TEST_F(Discovery, NothingIsFoundWithoutTheNetworkClass) {
    CAdapterList list;
    EXPECT_EQ(discover(list), (Counts{0, 0, 0}));
}

// Spoils three values of one driver key in different ways. The overlong and the deleted value
// leave their fields empty, while the short one without a terminator is still read as "1.2".
TEST_F(Discovery, OverlongAndUnterminatedValuesLeaveTheirFieldEmpty) {
    install("wlan0");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE,
                          "SYSTEM\\CurrentControlSet\\Control\\Class\\"
                          "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0000",
                          &key),
              ERROR_SUCCESS);
    const std::string longText(200, 'D'); // fills the 200-byte field with no room for the end
    ASSERT_EQ(RegSetValueExA(key, "DriverDesc", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(longText.data()), 200),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "DriverVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>("1.2"),
                             3), // no terminator
              ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueA(key, "NetCfgInstanceId"), ERROR_SUCCESS);
    RegCloseKey(key);
    CAdapterList list;
    // Fills the records with a visible byte, so an empty field proves that Enumerate wrote it and
    // did not just leave it alone.
    std::memset(list.m_Records, 'x', sizeof list.m_Records);
    ASSERT_EQ(list.Enumerate(), 1);
    EXPECT_STREQ(list.m_Records[0].szDriverDesc, "");
    EXPECT_STREQ(list.m_Records[0].szDriverVersion, "1.2");
    EXPECT_STREQ(list.m_Records[0].szInstanceId, "");
}

} // namespace
