// The link monitor's packet driver loader and adapter objects, against the
// real packet driver service: device names, opening, the control codes each
// build uses for its OID requests, and the wireless service.
#include "adapter/discovery.h"
#include "adapter/ndis_adapter.h"
#include "adapter/os_version.h"
#include "adapter/packet_driver.h"
#include "platform/win32/services.h"
#include "tests/support/lanvox_support.h"
#include "tests/support/loopback_adapter.h"
#include "tests/support/temp_root.h"
#include "tools/device_install.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

// On kOsNT the name is a fixed prefix plus the export from its brace onward; a brace at index 0
// does not count, so {A}\{B} gives {B}. On kOs9x it is the text after the driver key's backslash,
// or empty without one.
TEST(AdapterDeviceNames, FollowEachBuildsRule) {
    const struct {
        const char* name;
        const char* exportValue;
        const char* driverKey;
        int osKind;
        const char* expected;
    } cases[] = {
        {"NT from the export's GUID", "\\Device\\{6B29FC40-CA47-1067-B31D-00DD010662DA}",
         "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0003", kOsNT,
         "\\Device\\Lanvox_{6B29FC40-CA47-1067-B31D-00DD010662DA}"},
        {"NT skips a brace in the first place", "{A}\\{B}", "", kOsNT, "\\Device\\Lanvox_{B}"},
        {"NT export without a brace", "\\Device\\NoBrace", "", kOsNT, "\\Device\\Lanvox_"},
        {"9x from the instance number", "", "Net\\0007", kOs9x, "0007"},
        {"9x class GUID key", "", "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0012", kOs9x, "0012"},
        {"9x key without a backslash", "", "Net0007", kOs9x, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ADAPTER_RECORD record{};
        // Copying at most size - 1 bytes into a zeroed record leaves the last byte zero, so these
        // fields are terminated.
        std::strncpy(record.szExport, c.exportValue, sizeof record.szExport - 1);
        std::strncpy(record.szDriverKey, c.driverKey, sizeof record.szDriverKey - 1);
        EXPECT_EQ(AdapterDeviceName(record, c.osKind), c.expected);
    }
    // Fields without a terminator are read no further than their size.
    ADAPTER_RECORD full;
    // No zero byte is left in the record, so a search that relied on a terminator would run past
    // the field. There is no brace either, which leaves the bare prefix.
    std::memset(&full, 'x', sizeof full);
    EXPECT_EQ(AdapterDeviceName(full, kOsNT), "\\Device\\Lanvox_");
}

class PacketDriver : public testing::Test {
protected:
    // As a member it exists before SetUp installs into it and is destroyed after TearDown has
    // unloaded the driver.
    orv::test::TempRoot root;

    void SetUp() override {
        ASSERT_TRUE(orv::test::installOnLoopback());
        ASSERT_TRUE(orv::devinstall::registerService("Lanvox"));
        ASSERT_TRUE(orv::devinstall::registerService("WZCSVC"));
    }
    void TearDown() override { UnloadPacketDriver(); }

    // ReadOsVersion has to follow each change, because the functions under test take no version
    // argument and go by what was read last.
    static void useWindows(const char* name) {
        ASSERT_TRUE(orv::devinstall::setWindowsVersion(name));
        ReadOsVersion();
    }
    // Asks for 100 bytes and reads the start of the answer as one ULONG; memcpy makes no
    // assumption about the alignment of Data.
    static ULONG query(CNdisAdaper* adapter, ULONG oid) {
        OidRequest request;
        AdapterRequest(adapter, false, oid, &request, 100);
        ULONG value;
        std::memcpy(&value, request.Data, sizeof value);
        return value;
    }
    static DWORD serviceState(const char* name) {
        SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE service = OpenServiceA(manager, name, SERVICE_QUERY_STATUS);
        // Zeroed so that a failed query returns 0, which is not the value of a service state.
        SERVICE_STATUS status{};
        QueryServiceStatus(service, &status);
        CloseServiceHandle(service);
        CloseServiceHandle(manager);
        return status.dwCurrentState;
    }
};

// Runs one whole session per build: load, open, queries below, inside and above the code range,
// close, unload. The 2000 pass does not start the service itself, so finding it running shows that
// LoadPacketDriver did.
TEST_F(PacketDriver, BothBuildsOpenTheAdapterAndAnswerOnTheirCodes) {
    for (const char* windows : {"2000", "98"}) {
        SCOPED_TRACE(windows);
        useWindows(windows);
        const bool nineX = std::string(windows) == "98";
        // The first query expects no network in range, and the second pass would otherwise still
        // have office.reg loaded from the first.
        ASSERT_TRUE(orv::devinstall::clearScenario());
        // The 9x build's driver is there to be opened; the NT build starts its service.
        if (nineX) {
            ASSERT_TRUE(orv::test::startLanvox());
        }
        LoadPacketDriver();
        ASSERT_EQ(serviceState("Lanvox"), SERVICE_RUNNING);
        CAdapterList list;
        ASSERT_EQ(list.Enumerate(), 1);
        CNdisAdaper* adapter = OpenAdapter(list.m_Records[0]);
        ASSERT_NE(adapter, nullptr);
        // OpenAdapter returns an object even when the device did not open, so the null check above
        // is not enough.
        ASSERT_NE(adapter->m_hDevice, INVALID_HANDLE_VALUE) << "the adapter did not open";

        // Nothing in range: the media is disconnected (1). A request on the
        // wrong code would come back zeroed, which reads as connected.
        EXPECT_EQ(query(adapter, OID_GEN_MEDIA_CONNECT_STATUS), 1u);
        // Below the range: the packet filter, queried and then set as the supplicant does.
        OidRequest filter;
        AdapterRequest(adapter, false, OID_GEN_CURRENT_PACKET_FILTER, &filter, 4);
        EXPECT_NE(filter.Data[0], 0) << "no filter came back";
        // Changes the low byte only and sends the other three back as queried, which is why the
        // check below masks with 0xFF.
        filter.Data[0] = NDIS_PACKET_TYPE_DIRECTED;
        AdapterRequest(adapter, true, OID_GEN_CURRENT_PACKET_FILTER, &filter, 4);
        EXPECT_EQ(query(adapter, OID_GEN_CURRENT_PACKET_FILTER) & 0xFF, NDIS_PACKET_TYPE_DIRECTED);

        // In range of an open network, the adapter associates shortly.
        ASSERT_TRUE(orv::devinstall::loadScenarioFile(std::string(ORV_SOURCE_DIR) +
                                                      "/scenarios/office.reg"));
        bool connected = false;
        // Up to 200 polls 50 ms apart, so about 10 seconds before the test gives up. Here 0 means
        // connected.
        for (int i = 0; i < 200 && !connected; ++i) {
            connected = query(adapter, OID_GEN_MEDIA_CONNECT_STATUS) == 0;
            if (!connected)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(connected);
        // Above the range: the BSSID of the network joined.
        OidRequest bssid;
        AdapterRequest(adapter, false, OID_802_11_BSSID, &bssid, 100);
        // A request on the wrong code comes back zeroed, so a non-zero address also shows that
        // this OID went out on the right one.
        EXPECT_NE(std::memcmp(bssid.Data, "\0\0\0\0\0\0", 6), 0);

        CloseAdapter(adapter);
        UnloadPacketDriver();
        EXPECT_EQ(serviceState("Lanvox"), nineX ? SERVICE_RUNNING : SERVICE_STOPPED)
            << "the NT build stops the driver service; the 9x build only closes its device";
        // After the 98 pass the service is still running, since unloading only closed the device,
        // so it is stopped here.
        orv::test::stopLanvox();
    }
}

// Covers two different failures: a null pointer when no loader exists, and an object with an
// invalid handle when the loader exists but the device cannot be opened.
TEST_F(PacketDriver, AdapterThatCannotOpenHasAnInvalidHandle) {
    useWindows("2000");
    // Before the driver is loaded there is nothing to open with.
    ADAPTER_RECORD record{};
    std::strcpy(record.szExport, "\\Device\\{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(OpenAdapter(record), nullptr) << "no loader yet";
    LoadPacketDriver();
    CNdisAdaper* adapter = OpenAdapter(record);
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->m_hDevice, INVALID_HANDLE_VALUE);
    // A query on it gives back the length asked for and zeroed data.
    OidRequest request;
    // Filled with 0x55 so that a zero afterwards must have been written by the call.
    std::memset(&request, 0x55, sizeof request);
    // The return value is the full length even without a device, so it does not reveal the
    // failure; m_hDevice does.
    EXPECT_EQ(AdapterRequest(adapter, false, OID_GEN_MEDIA_CONNECT_STATUS, &request, 100), 100u);
    EXPECT_EQ(request.Data[0], 0);
    CloseAdapter(adapter);
}

TEST_F(PacketDriver, TheWirelessServiceIsMadeAutomaticAndStartedOnTheNtFamilyOnly) {
    const struct {
        const char* windows;
        DWORD state;
        DWORD startType;
    } cases[] = {{"98", SERVICE_STOPPED, SERVICE_DEMAND_START},
                 {"2000", SERVICE_RUNNING, SERVICE_AUTO_START},
                 {"xp", SERVICE_RUNNING, SERVICE_AUTO_START}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windows);
        // Puts the start type back to demand, since the 2000 row leaves it automatic for the row
        // after it.
        ASSERT_TRUE(orv::devinstall::registerService(
            "WZCSVC", orv::devinstall::StartType::Demand));
        SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        SC_HANDLE service = OpenServiceA(manager, "WZCSVC", SERVICE_ALL_ACCESS);
        SERVICE_STATUS status;
        // The result is ignored because the service may not be running at this point.
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        // QueryServiceConfigA puts the strings behind the structure in the same buffer, and the
        // structure points at them. Both buffers must therefore live until the comparisons below
        // are done.
        alignas(QUERY_SERVICE_CONFIGA) BYTE before[1000];
        DWORD needed = 0;
        ASSERT_TRUE(QueryServiceConfigA(service, reinterpret_cast<QUERY_SERVICE_CONFIGA*>(before),
                                        sizeof before, &needed));

        useWindows(c.windows);
        EnableWirelessService();

        alignas(QUERY_SERVICE_CONFIGA) BYTE after[1000];
        ASSERT_TRUE(QueryServiceConfigA(service, reinterpret_cast<QUERY_SERVICE_CONFIGA*>(after),
                                        sizeof after, &needed));
        const auto* was = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(before);
        const auto* is = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(after);
        EXPECT_EQ(serviceState("WZCSVC"), c.state);
        EXPECT_EQ(is->dwStartType, c.startType);
        // Changing the start type must leave the path, display name and service type as they were.
        EXPECT_STREQ(is->lpBinaryPathName, was->lpBinaryPathName);
        EXPECT_STREQ(is->lpDisplayName, was->lpDisplayName);
        EXPECT_EQ(is->dwServiceType, was->dwServiceType);
        CloseServiceHandle(service);
        CloseServiceHandle(manager);
    }
}

} // namespace
