// The Windows 98 packet driver as the link monitor uses it, against the real
// Lanvox service: two adapters, each bound to a veth pair of its own whose
// other end is a raw socket of the test's. Each adapter object has a driver
// handle of its own, so closing one leaves the other sending and receiving
// real frames; the loader's start-up handle keeps the driver loaded until
// the driver is unloaded. Opening "\\.\Lanvox9x.VXD" loads the driver (starts
// lanvoxd through the service control, with the NT build's rights and no
// more) and closing its last handle unloads it; a service that was already
// running stays.
#include "adapter/discovery.h"
#include "adapter/ndis_adapter.h"
#include "adapter/os_version.h"
#include "adapter/packet_driver.h"
#include "orvlib/scenario_file.h"
#include "orvlib/virtual_adapter.h"
#include "platform/win32/services.h"
#include "tests/support/desktop_session.h"
#include "tests/support/lanvox_support.h"
#include "tests/support/scenario_text.h"
#include "tests/support/temp_root.h"
#include "tests/support/veth_pair.h"
#include "tools/device_install.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

namespace {

using orv::test::eventually;
using orv::test::Mac;
using orv::test::macText;

constexpr const char* kVxd = "\\\\.\\Lanvox9x.VXD";
constexpr std::uint16_t kEapol = 0x888E;

// Two 802.1X networks, each with the address of one peer as its BSSID.
std::string twoNetworks(const Mac& first, const Mac& second) {
    return orv::test::eapolScenario("two peers", {{"OV_Carrie", first}, {"OV_Dana", second}});
}

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i);
    return bytes;
}

Mac macOf(const BYTE* data) {
    Mac mac{};
    std::copy(data, data + mac.size(), mac.begin());
    return mac;
}

class NineXPacketDriver : public testing::Test {
protected:
    struct Side {
        Side(std::string name_, std::string ssid_)
            : name(std::move(name_)), ssid(std::move(ssid_)) {}
        std::string name;
        std::string ssid;
        std::unique_ptr<orv::test::VethPair> veth;
        std::string driver; // its driver key, "{class}\\NNNN"
    };

    orv::test::TempRoot root;
    std::array<Side, 2> sides{Side{"wlan0", "OV_Carrie"}, Side{"wlan1", "OV_Dana"}};

    void SetUp() override {
        if (const std::string why = orv::test::namespaceTestsSkipReason(); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(orv::devinstall::registerService("Lanvox"));
        ASSERT_TRUE(orv::devinstall::setWindowsVersion("98"));
        ReadOsVersion();
        std::string why;
        for (Side& side : sides) {
            side.veth = orv::test::VethPair::make(why);
            ASSERT_TRUE(side.veth) << why;
            orv::devinstall::InstallRequest request;
            request.name = side.name;
            request.interfaceName = side.veth->adapterEnd();
            orv::vadapter::DeviceEntry entry;
            ASSERT_TRUE(orv::devinstall::install(request, &entry));
            side.driver = entry.driver;
        }
        ASSERT_TRUE(orv::vadapter::loadScenarioText(
            twoNetworks(sides[0].veth->peerAddress(), sides[1].veth->peerAddress())));
        for (const Side& side : sides) {
            const auto adapter = orv::vadapter::VirtualAdapter::byDriverKey(side.driver);
            ASSERT_TRUE(adapter);
            ASSERT_EQ(adapter->join(side.ssid), ERROR_SUCCESS);
        }
        ASSERT_EQ(servicePid(), 0) << "the driver is loaded before anyone opened it";
    }

    void TearDown() override {
        UnloadPacketDriver();
        if (servicePid() != 0)
            orv::test::stopLanvox();
        for (Side& side : sides)
            side.veth.reset();
    }

    static pid_t servicePid() { return orv::test::lanvoxPid(); }

    bool unloaded() const {
        return eventually([&] { return servicePid() == 0; });
    }

    std::string serviceLog() const {
        std::ifstream in(root.path() / "machine" / "services" / "Lanvox.log");
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // The side's record as adapter discovery finds it.
    static ADAPTER_RECORD recordOf(const Side& side) {
        CAdapterList list;
        const int count = list.Enumerate();
        for (int i = 0; i < count; ++i)
            if (side.driver == list.m_Records[i].szDriverKey)
                return list.m_Records[i];
        ADD_FAILURE() << side.name << " was not discovered";
        return {};
    }

    static std::vector<BYTE> query(CNdisAdaper* adapter, ULONG oid) {
        OidRequest request;
        const ULONG length = AdapterRequest(adapter, false, oid, &request, 100);
        return {request.Data, request.Data + std::min<ULONG>(length, sizeof request.Data)};
    }

    // The adapter of this side answers, is associated, and passes real
    // frames both ways between its station and the peer.
    void expectWorking(CNdisAdaper* adapter, const Side& side) {
        ASSERT_NE(adapter->m_hDevice, INVALID_HANDLE_VALUE);
        const Mac station = side.veth->adapterAddress();
        const Mac peer = side.veth->peerAddress();
        ASSERT_TRUE(eventually([&] {
            return query(adapter, OID_GEN_MEDIA_CONNECT_STATUS).at(0) == 0; // connected
        })) << side.name
            << " never associated";
        EXPECT_EQ(macOf(query(adapter, OID_802_11_BSSID).data()), peer);
        EXPECT_EQ(macOf(query(adapter, OID_802_3_CURRENT_ADDRESS).data()), station);

        // Out: one EAPOL frame from the station arrives whole at the peer.
        const auto out = orv::test::ethernetFrame(peer, station, kEapol, pattern(60, 1));
        PacketBuffer* send = AllocatePacket(2400);
        ASSERT_NE(send, nullptr);
        std::memcpy(send->Buffer, out.data(), out.size());
        send->Length = static_cast<ULONG>(out.size());
        EXPECT_TRUE(adapter->SendPacket(send, true));
        FreePacket(send);
        const auto arrived = side.veth->peerReceive([&](std::span<const std::uint8_t> f) {
            return f.size() >= 14 && std::equal(peer.begin(), peer.end(), f.begin()) &&
                   std::equal(station.begin(), station.end(), f.begin() + 6);
        });
        ASSERT_TRUE(arrived) << side.name << ": the frame never reached the peer";
        EXPECT_EQ(*arrived, out);

        // In: a frame from the peer completes the read the adapter left pending.
        const auto in = orv::test::ethernetFrame(station, peer, kEapol, pattern(80, 7));
        PacketBuffer* receive = AllocatePacket(2400);
        ASSERT_NE(receive, nullptr);
        DWORD bytes = 0;
        EXPECT_FALSE(adapter->ReceivePacket(receive, &bytes, false)) << "nothing has come yet";
        side.veth->peerSend(in);
        EXPECT_TRUE(GetOverlappedResult(adapter->m_hDevice, &receive->Overlapped, &bytes, TRUE));
        ASSERT_EQ(bytes, in.size());
        EXPECT_TRUE(std::equal(in.begin(), in.end(), receive->Buffer));
        FreePacket(receive);
    }
};

TEST_F(NineXPacketDriver, ClosingTheFirstAdapterLeavesTheSecondWorking) {
    LoadPacketDriver(); // as the link monitor's first show does
    const pid_t service = servicePid();
    ASSERT_NE(service, 0) << "opening the driver did not load it\n" << serviceLog();
    ASSERT_NE(g_pPacketDriver->m_hDevice, INVALID_HANDLE_VALUE);

    CNdisAdaper* first = OpenAdapter(recordOf(sides[0]));
    CNdisAdaper* second = OpenAdapter(recordOf(sides[1]));
    ASSERT_TRUE(first && second);
    ASSERT_NE(first->m_hDevice, INVALID_HANDLE_VALUE);
    ASSERT_NE(second->m_hDevice, INVALID_HANDLE_VALUE);
    // A handle each, neither of them the loader's.
    EXPECT_NE(first->m_hDevice, second->m_hDevice);
    EXPECT_NE(first->m_hDevice, g_pPacketDriver->m_hDevice);
    EXPECT_NE(second->m_hDevice, g_pPacketDriver->m_hDevice);
    expectWorking(first, sides[0]);

    CloseAdapter(first);
    expectWorking(second, sides[1]);

    // The loader's start-up handle holds the driver until it is unloaded.
    CloseAdapter(second);
    CNdisAdaper* again = OpenAdapter(recordOf(sides[0]));
    ASSERT_NE(again, nullptr);
    expectWorking(again, sides[0]);
    EXPECT_EQ(servicePid(), service) << "the driver was unloaded while its loader held it";
    CloseAdapter(again);
    UnloadPacketDriver();
    EXPECT_TRUE(unloaded()) << "the start-up handle was not closed at unload\n" << serviceLog();
}

// Two stop threads at once, each with its adapter, and two threads closing
// one adapter at once: every handle is closed once, by whichever comes
// first, and the other adapter and the driver go on.
TEST_F(NineXPacketDriver, ClosingIsOnceWhicheverThreadComesFirst) {
    LoadPacketDriver();
    const pid_t service = servicePid();
    ASSERT_NE(service, 0) << serviceLog();
    const struct {
        const char* name;
        bool sameAdapter; // both threads close the first adapter, else one each
    } cases[] = {{"two stop threads, an adapter each", false},
                 {"two threads closing one adapter", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CNdisAdaper* first = OpenAdapter(recordOf(sides[0]));
        CNdisAdaper* second = OpenAdapter(recordOf(sides[1]));
        ASSERT_TRUE(first && second);
        CNdisAdaper* closedByOther = c.sameAdapter ? first : second;
        std::thread one([&] { first->Close(); });
        std::thread other([&] { closedByOther->Close(); });
        one.join();
        other.join();
        EXPECT_EQ(first->m_hDevice, INVALID_HANDLE_VALUE);
        CloseAdapter(first); // a further close does nothing
        if (c.sameAdapter) {
            expectWorking(second, sides[1]);
            CloseAdapter(second);
        } else {
            EXPECT_EQ(second->m_hDevice, INVALID_HANDLE_VALUE);
            CloseAdapter(second);
            CNdisAdaper* fresh = OpenAdapter(recordOf(sides[1]));
            ASSERT_NE(fresh, nullptr);
            expectWorking(fresh, sides[1]);
            CloseAdapter(fresh);
        }
    }
    EXPECT_EQ(servicePid(), service);
    // The last two workers of the program may both reach the unload.
    std::thread one([] { UnloadPacketDriver(); });
    std::thread other([] { UnloadPacketDriver(); });
    one.join();
    other.join();
    EXPECT_TRUE(unloaded()) << serviceLog();
}

TEST_F(NineXPacketDriver, OpeningTheDeviceLoadsTheDriverAndTheLastCloseUnloadsIt) {
    HANDLE first =
        CreateFileA(kVxd, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(first, INVALID_HANDLE_VALUE) << GetLastError() << "\n" << serviceLog();
    const pid_t service = servicePid();
    ASSERT_NE(service, 0);
    // Started by the service control as on NT: it keeps raw frames and nothing else.
    const auto status = orv::test::processStatus(service);
    EXPECT_EQ(status.at("CapEff"), "0000000000002000");
    EXPECT_EQ(status.at("CapPrm"), "0000000000002000");
    EXPECT_EQ(status.at("CapBnd"), "0000000000002000");
    EXPECT_EQ(status.at("CapInh"), "0000000000000000");
    EXPECT_EQ(status.at("NoNewPrivs"), "1");

    // A second open uses the driver loaded.
    HANDLE second =
        CreateFileA(kVxd, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_EQ(servicePid(), service);
    CloseHandle(first);
    // The other handle still binds: the driver stays while a handle is open.
    char instance[5] = {};
    std::memcpy(instance, sides[0].driver.substr(sides[0].driver.rfind('\\') + 1).c_str(), 4);
    DWORD returned = 0;
    EXPECT_TRUE(
        DeviceIoControl(second, IOCTL_LANVOX_BIND_9X, instance, 5, instance, 5, &returned, nullptr))
        << GetLastError();
    EXPECT_EQ(servicePid(), service);

    CloseHandle(second);
    EXPECT_TRUE(unloaded()) << "the last handle closed, the driver stayed\n" << serviceLog();

    // The next open loads it anew.
    HANDLE later = CreateFileA(kVxd, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(later, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_NE(servicePid(), 0);
    CloseHandle(later);
    EXPECT_TRUE(unloaded()) << serviceLog();
}

TEST_F(NineXPacketDriver, AServiceAlreadyRunningStaysAfterTheLastClose) {
    ASSERT_TRUE(orv::test::startLanvox()); // as at boot, or by hand
    const pid_t service = servicePid();
    ASSERT_NE(service, 0);
    for (int round = 0; round < 2; ++round) {
        HANDLE device = CreateFileA(kVxd, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(device, INVALID_HANDLE_VALUE) << GetLastError();
        CloseHandle(device);
    }
    EXPECT_EQ(servicePid(), service);
    EXPECT_EQ(serviceLog().find("unloading"), std::string::npos) << serviceLog();
}

// Loading the driver is an administrator's step, as starting the NT build's
// service is: for an ordinary user the device is not there, and nothing starts.
TEST_F(NineXPacketDriver, AnOrdinaryUserCannotLoadTheDriver) {
    constexpr uid_t kNobody = 65534;
    root.denyHiveWrites();
    // Never loaded here: not even the service's folder is there yet.
    std::filesystem::remove(root.path() / "machine" / "lanvox");
    orv::test::Probe probe(kNobody, kNobody);
    ASSERT_EQ(probe.ask("whoami"), "uid 65534");
    EXPECT_EQ(probe.ask(std::string("open 0 ") + kVxd), "err 2");
    EXPECT_EQ(servicePid(), 0);
}

} // namespace
