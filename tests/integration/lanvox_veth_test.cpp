// The packet driver end to end: the Lanvox service on one end of a veth pair
// (the virtual adapter's interface), a raw socket on the other end in a
// network namespace of the test's own, and the device calls made by an
// unprivileged process (uid 65534) through each driver build. The service
// lends 802.1X, not the wire: EAPOL frames from the station's own address
// out, EAPOL frames in, no promiscuous filter.
#include "platform/win32/reg_key.h"
#include "orvlib/scenario_file.h"
#include "orvlib/virtual_adapter.h"
#include "lanvox/server.h"
#include "platform/lanvox/lanvox_wire.h"
#include "tests/support/lanvox_support.h"
#include "tests/support/temp_root.h"
#include "tests/support/veth_pair.h"
#include "tools/device_install.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <grp.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using orv::lanvox::Build;
using orv::test::Mac;

constexpr uid_t kNobody = 65534;
constexpr std::uint16_t kEapol = 0x888E;
constexpr std::uint16_t kIPv4 = 0x0800;
constexpr Mac kOtherStation{0x02, 0x00, 0x00, 0x00, 0x00, 0x99};
constexpr Mac kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

std::string hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    char two[3];
    for (const std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        text += two;
    }
    return text.empty() ? "-" : text;
}

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i);
    return bytes;
}

std::string scenario(const Mac& bssid) {
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", bssid[0], bssid[1], bssid[2],
                  bssid[3], bssid[4], bssid[5]);
    return std::string(
               "REGEDIT4\n\n"
               "[HKEY_LOCAL_MACHINE\\Software\\OrvPlatform\\Scenario]\n"
               "\"Name\"=\"veth\"\n\n"
               "[HKEY_LOCAL_MACHINE\\Software\\OrvPlatform\\Scenario\\Networks]\n\n"
               "[HKEY_LOCAL_MACHINE\\Software\\OrvPlatform\\Scenario\\Networks\\01-Secure]\n"
               "\"SSID\"=\"OrvSecure\"\n\"BSSID\"=\"") +
           mac + "\"\n\"Channel\"=dword:00000006\n\"IEEE8021X\"=dword:00000001\n";
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

class LanvoxOnVeth : public testing::TestWithParam<Build> {
protected:
    orv::test::TempRoot root;
    std::unique_ptr<orv::test::VethPair> veth;
    std::unique_ptr<orv::vadapter::VirtualAdapter> adapter;
    std::unique_ptr<orv::test::Probe> probe;
    std::string guid;
    std::string instance;
    Mac station{};

    void SetUp() override {
        if (const std::string why = orv::test::namespaceTestsSkipReason(); !why.empty())
            GTEST_SKIP() << why;
        std::string why;
        veth = orv::test::VethPair::make(why);
        ASSERT_TRUE(veth) << why;
        station = veth->adapterAddress();
        ASSERT_TRUE(orv::devinstall::registerService("Lanvox"));
        orv::devinstall::InstallRequest request;
        request.name = "wlan0";
        request.interfaceName = veth->adapterEnd();
        orv::vadapter::DeviceEntry entry;
        ASSERT_TRUE(orv::devinstall::install(request, &entry));
        guid = orv::RegKey::open(HKEY_LOCAL_MACHINE, entry.driverKeyPath())
                   .string("NetCfgInstanceId")
                   .value_or("");
        instance = entry.driver.substr(entry.driver.rfind('\\') + 1);
        ASSERT_TRUE(orv::vadapter::loadScenarioText(scenario(veth->peerAddress())));
        adapter = orv::vadapter::VirtualAdapter::firstPresent();
        ASSERT_TRUE(adapter);
        ASSERT_EQ(adapter->disassociate(), ERROR_SUCCESS);

        // The machine root belongs to the adapter's user: the service becomes
        // that user, and the probe runs as it.
        ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
        ASSERT_EQ(::chown(root.path().c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown((root.path() / "machine").c_str(), kNobody, kNobody), 0);
        std::filesystem::remove(root.path() / "machine" / "lanvox"); // made for root's layout
        root.shareMemberStoreWith(kNobody); // the service reads the adapter's settings
        ASSERT_TRUE(orv::test::startLanvox());
        probe = std::make_unique<orv::test::Probe>(kNobody, kNobody);
        ASSERT_EQ(probe->ask("whoami"), "uid 65534");
    }

    void TearDown() override {
        probe.reset();
        orv::test::stopLanvox();
        veth.reset();
    }

    std::string openName() const {
        return GetParam() == Build::NT ? "\\\\.\\Lanvox_" + guid : "\\\\.\\Lanvox9x.VXD";
    }

    // Opens slot 0 through the build under test (the 9x build binds too).
    std::string openAdapter(int slot = 0) { return openAdapterAs(*probe, slot); }
    std::string openAdapterAs(orv::test::Probe& who, int slot = 0) {
        const std::string s = std::to_string(slot);
        const std::string opened = who.ask("open " + s + " " + openName());
        if (opened != "ok" || GetParam() == Build::NT)
            return opened;
        return who.ask("bind " + s + " " + instance);
    }

    // Asks until the answer starts as wanted; a generous bound, not a timing check.
    bool eventually(const std::string& command, const std::string& wanted) {
        for (int i = 0; i < 400; ++i) {
            if (startsWith(probe->ask(command), wanted))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    bool isFrameFromStation(std::span<const std::uint8_t> frame, std::uint16_t type) const {
        return frame.size() >= 14 &&
               std::equal(station.begin(), station.end(), frame.begin() + 6) &&
               frame[12] == (type >> 8) && frame[13] == (type & 0xFF);
    }

    // A frame the station sent to the peer (not the EAPOL-Start to the PAE group).
    bool isFrameToPeer(std::span<const std::uint8_t> frame) const {
        const Mac peer = veth->peerAddress();
        return isFrameFromStation(frame, kEapol) &&
               std::equal(peer.begin(), peer.end(), frame.begin());
    }

    void associate() {
        ASSERT_EQ(adapter->join("OrvSecure"), ERROR_SUCCESS);
        ASSERT_TRUE(eventually("oid 0 query 00010114", "ok 4 00000000"));
    }

    pid_t servicePid() const {
        const auto lock = root.path() / "machine" / "services" / "Lanvox.lock";
        const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        struct flock probeLock {};
        probeLock.l_type = F_WRLCK;
        probeLock.l_whence = SEEK_SET;
        const bool held =
            fd >= 0 && ::fcntl(fd, F_GETLK, &probeLock) == 0 && probeLock.l_type != F_UNLCK;
        if (fd >= 0)
            ::close(fd);
        return held ? probeLock.l_pid : 0;
    }
};

TEST_P(LanvoxOnVeth, FramesAndAnswersFollowTheAssociation) {
    ASSERT_EQ(openAdapter(), "ok");
    const auto out =
        orv::test::ethernetFrame(veth->peerAddress(), station, kEapol, pattern(100, 1));

    // Not associated: disconnected, no BSSID, no frames.
    EXPECT_EQ(probe->ask("oid 0 query 00010114"), "ok 4 01000000");
    EXPECT_TRUE(startsWith(probe->ask("oid 0 query 0d010101"), "err 21"));
    EXPECT_EQ(probe->ask("write 0 " + hex(out)), "err 1231");

    ASSERT_EQ(adapter->join("OrvSecure"), ERROR_SUCCESS);
    ASSERT_TRUE(eventually("oid 0 query 00010114", "ok 4 00000000"));

    // At the association the authenticator hears one EAPOL-Start from the station.
    const auto start = veth->peerReceive([&](auto f) { return isFrameFromStation(f, 0x888E); });
    ASSERT_TRUE(start);
    const std::uint8_t startBody[] = {0x01, 0x01, 0x00, 0x00};
    const auto expectedStart =
        orv::test::ethernetFrame({0x01, 0x80, 0xC2, 0x00, 0x00, 0x03}, station, 0x888E, startBody);
    EXPECT_EQ(*start, expectedStart);

    const std::string ssid = "OrvSecure";
    EXPECT_EQ(probe->ask("oid 0 query 0d010101"), "ok 6 " + hex(veth->peerAddress()));
    EXPECT_EQ(probe->ask("oid 0 query 01010102"), "ok 6 " + hex(station));
    EXPECT_EQ(probe->ask("oid 0 query 0d010102"),
              "ok 36 09000000" + hex(std::vector<std::uint8_t>(ssid.begin(), ssid.end())) +
                  std::string(2 * (32 - ssid.size()), '0'));
    EXPECT_TRUE(startsWith(probe->ask("oid 0 query 00020101"), "err 50")); // an OID not answered

    // A frame written arrives whole at the peer.
    EXPECT_TRUE(startsWith(probe->ask("write 0 " + hex(out)), "ok"));
    const auto arrived = veth->peerReceive([&](auto f) { return isFrameToPeer(f); });
    ASSERT_TRUE(arrived);
    EXPECT_EQ(*arrived, out);

    // Directed frames only: the frames for another station and for everyone
    // are not delivered; the next one for the station is, whole.
    EXPECT_TRUE(startsWith(probe->ask("oid 0 set 0001010e 01000000"), "ok"));
    EXPECT_EQ(probe->ask("oid 0 query 0001010e"), "ok 4 01000000");
    EXPECT_EQ(probe->ask("read 0 2400"), "pending");
    const auto mine =
        orv::test::ethernetFrame(station, veth->peerAddress(), kEapol, pattern(60, 3));
    veth->peerSend(
        orv::test::ethernetFrame(kOtherStation, veth->peerAddress(), kEapol, pattern(60, 7)));
    veth->peerSend(
        orv::test::ethernetFrame(kBroadcast, veth->peerAddress(), kEapol, pattern(60, 9)));
    veth->peerSend(mine);
    EXPECT_EQ(probe->ask("wait 0"),
              "ok " + std::to_string(mine.size()) + " " + hex(mine) + " guard-ok");

    // A frame larger than the reader's buffer: truncated to it, its full size told.
    EXPECT_EQ(probe->ask("read 0 64"), "pending");
    const auto big =
        orv::test::ethernetFrame(station, veth->peerAddress(), kEapol, pattern(286, 5));
    veth->peerSend(big);
    EXPECT_EQ(probe->ask("wait 0"), "ok 300 " + hex(std::span(big).first(64)) + " guard-ok");

    // Cancelling an outstanding read completes it at once.
    EXPECT_EQ(probe->ask("read 0 2400"), "pending");
    EXPECT_EQ(probe->ask("cancel 0"), "ok");
    EXPECT_EQ(probe->ask("wait 0"), "err 995");

    // Disassociated: disconnected and no BSSID again.
    ASSERT_EQ(adapter->disassociate(), ERROR_SUCCESS);
    ASSERT_TRUE(eventually("oid 0 query 00010114", "ok 4 01000000"));
    EXPECT_TRUE(startsWith(probe->ask("oid 0 query 0d010101"), "err 21"));

    // Unplugged: the pending read and every later request fail.
    EXPECT_EQ(probe->ask("read 0 2400"), "pending");
    ASSERT_TRUE(orv::devinstall::setPlugged("wlan0", false));
    EXPECT_EQ(probe->ask("wait 0"), "err 55");
    EXPECT_TRUE(startsWith(probe->ask("oid 0 query 00010114"), "err 55"));
    EXPECT_TRUE(startsWith(probe->ask("write 0 " + hex(out)), "err 55"));
}

// A link that goes down and comes back (a cable, a suspend, a driver reset;
// here the interface set down and up) is not the end of the handle: while it
// is down the adapter reads as disconnected and frames do not pass, a read
// waits on, and once it is up the same handle and the same read carry frames
// again. Only an interface that is gone ends the handle.
TEST_P(LanvoxOnVeth, ALinkDownAndUpKeepsTheHandle) {
    ASSERT_EQ(openAdapter(), "ok");
    associate();
    const Mac paeGroup{0x01, 0x80, 0xC2, 0x00, 0x00, 0x03};
    const auto isStart = [&](std::span<const std::uint8_t> f) {
        return isFrameFromStation(f, kEapol) && std::equal(paeGroup.begin(), paeGroup.end(), f.begin());
    };
    ASSERT_TRUE(veth->peerReceive(isStart)) << "the association's EAPOL-Start";
    const auto out =
        orv::test::ethernetFrame(veth->peerAddress(), station, kEapol, pattern(100, 1));
    EXPECT_EQ(probe->ask("read 0 2400"), "pending");

    ASSERT_TRUE(veth->setAdapterEndUp(false));
    EXPECT_TRUE(eventually("oid 0 query 00010114", "ok 4 01000000"));
    EXPECT_EQ(probe->ask("write 0 " + hex(out)), "err 1231");
    // The service has seen its socket fail meanwhile; give it a moment more.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(probe->ask("oid 0 query 01010102"), "ok 6 " + hex(station));

    ASSERT_TRUE(veth->setAdapterEndUp(true));
    EXPECT_TRUE(eventually("oid 0 query 00010114", "ok 4 00000000"));
    // The authenticator hears of the station again, as at an association.
    EXPECT_TRUE(veth->peerReceive(isStart)) << "an EAPOL-Start once the link is up";
    const auto in = orv::test::ethernetFrame(station, veth->peerAddress(), kEapol, pattern(60, 3));
    veth->peerSend(in);
    EXPECT_EQ(probe->ask("wait 0"), "ok " + std::to_string(in.size()) + " " + hex(in) + " guard-ok");
    EXPECT_TRUE(startsWith(probe->ask("write 0 " + hex(out)), "ok"));
    const auto arrived = veth->peerReceive([&](auto f) { return isFrameToPeer(f); });
    ASSERT_TRUE(arrived);
    EXPECT_EQ(*arrived, out);
}

// The BSSID comes with each frame: the first query after a frame is answered
// as the adapter stood when the frame was handed over, once; a later query, or
// one after the next read has started, asks the adapter as it stands.
TEST_P(LanvoxOnVeth, TheBssidQueryAfterAFrameIsAnsweredAsOfTheFrame) {
    ASSERT_EQ(openAdapter(), "ok");
    const auto frame =
        orv::test::ethernetFrame(station, veth->peerAddress(), kEapol, pattern(60, 3));
    const auto frameThenDisassociate = [&] {
        associate();
        EXPECT_EQ(probe->ask("read 0 2400"), "pending");
        veth->peerSend(frame);
        EXPECT_TRUE(startsWith(probe->ask("wait 0"), "ok " + std::to_string(frame.size())));
        ASSERT_EQ(adapter->disassociate(), ERROR_SUCCESS);
        // Other OIDs are asked of the adapter, and leave the BSSID's answer be.
        ASSERT_TRUE(eventually("oid 0 query 00010114", "ok 4 01000000"));
    };

    frameThenDisassociate();
    EXPECT_EQ(probe->ask("oid 0 query 0d010101"), "ok 6 " + hex(veth->peerAddress()));
    EXPECT_TRUE(startsWith(probe->ask("oid 0 query 0d010101"), "err 21"));

    frameThenDisassociate();
    EXPECT_EQ(probe->ask("read 0 2400"), "pending");
    EXPECT_TRUE(startsWith(probe->ask("oid 0 query 0d010101"), "err 21"));
}

TEST_P(LanvoxOnVeth, ServiceStoppedOrKilledFailsPendingAndLaterCalls) {
    const struct {
        const char* how;
        bool kill;
    } rows[] = {{"stopped", false}, {"killed", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        if (!servicePid()) {
            ASSERT_TRUE(orv::test::startLanvox());
        }
        ASSERT_EQ(openAdapter(), "ok");
        EXPECT_EQ(probe->ask("read 0 2400"), "pending");
        if (row.kill) {
            const pid_t pid = servicePid();
            ASSERT_GT(pid, 0);
            ::kill(pid, SIGKILL);
        } else {
            ASSERT_TRUE(orv::test::stopLanvox());
        }
        EXPECT_EQ(probe->ask("wait 0"), "err 55");
        EXPECT_TRUE(startsWith(probe->ask("oid 0 query 00010114"), "err 55"));
        EXPECT_EQ(probe->ask("close 0"), "ok");
        for (int i = 0; i < 200 && servicePid(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(probe->ask("open 1 " + openName()), "err 2");
    }
}

TEST_P(LanvoxOnVeth, OnlyTheMachineRootsUsersMayOpen) {
    orv::test::Probe stranger(65533, 65533);
    ASSERT_EQ(stranger.ask("whoami"), "uid 65533");
    EXPECT_EQ(stranger.ask("open 0 " + openName()), "err 5");
    EXPECT_EQ(openAdapter(), "ok");
}

TEST_P(LanvoxOnVeth, OnlyTheStationsEapolFramesGoOut) {
    ASSERT_EQ(openAdapter(), "ok");
    associate();
    const auto body = pattern(60, 11);
    const struct {
        const char* name;
        std::vector<std::uint8_t> frame;
        bool sent;
    } rows[] = {
        {"EAPOL from the station",
         orv::test::ethernetFrame(veth->peerAddress(), station, kEapol, body), true},
        {"IPv4 from the station",
         orv::test::ethernetFrame(veth->peerAddress(), station, kIPv4, body), false},
        {"another EtherType", orv::test::ethernetFrame(veth->peerAddress(), station, 0x88B5, body),
         false},
        {"EAPOL from another station",
         orv::test::ethernetFrame(veth->peerAddress(), kOtherStation, kEapol, body), false},
        {"EAPOL from the peer's own address",
         orv::test::ethernetFrame(veth->peerAddress(), veth->peerAddress(), kEapol, body), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A refused frame fails the write with ERROR_ACCESS_DENIED.
        const std::string answer = probe->ask("write 0 " + hex(row.frame));
        if (row.sent)
            EXPECT_TRUE(startsWith(answer, "ok")) << answer;
        else
            EXPECT_EQ(answer, "err 5");
    }
    // What reaches the peer is the station's EAPOL frame, the first and only
    // one of the rows to arrive.
    const auto arrived = veth->peerReceive([&](auto f) {
        return f.size() >= 14 && std::equal(f.begin(), f.begin() + 6, veth->peerAddress().begin());
    });
    ASSERT_TRUE(arrived);
    EXPECT_EQ(*arrived, rows[0].frame);
}

// A flood of EAPOL-Logoffs from the station (which would hold another
// user's port unauthorized): the service lends the wire at its bound and
// fails the rest with ERROR_BUSY.
TEST_P(LanvoxOnVeth, AFloodOfLogoffsReachesTheWireAtTheBoundOnly) {
    ASSERT_EQ(openAdapter(), "ok");
    associate();
    const auto logoff = orv::test::ethernetFrame(veth->peerAddress(), station, kEapol,
                                                 std::vector<std::uint8_t>{0x01, 0x02, 0x00, 0x00});
    const auto started = std::chrono::steady_clock::now();
    int sent = 0, busy = 0;
    constexpr int kWrites = 3 * orv::lanvox::kMaxFrameBurst;
    for (int i = 0; i < kWrites; ++i) {
        const std::string answer = probe->ask("write 0 " + hex(logoff));
        if (startsWith(answer, "ok"))
            ++sent;
        else if (answer == "err 170")
            ++busy;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
    EXPECT_EQ(sent + busy, kWrites);
    EXPECT_LE(sent, orv::lanvox::kMaxFrameBurst + orv::lanvox::kMaxFramesPerSecond * (seconds + 1));
    EXPECT_GE(sent, orv::lanvox::kMaxFrameBurst) << "the bound is not the wire's";
}

// Two users the service serves, at once on one adapter: it serves the
// handles of the first to open it. The other's open fails as in use
// (ERROR_SHARING_VIOLATION; on the 9x build, its bind), so that user neither
// receives the first's EAPOL frames nor sends a Logoff for the station; once
// the first user's last handle has closed, the other opens and is served.
TEST_P(LanvoxOnVeth, AnAdapterServesOneUserAtATime) {
    orv::test::Probe other(kNobody - 1, kNobody); // of the group the service serves
    ASSERT_EQ(other.ask("whoami"), "uid 65533");
    ASSERT_EQ(openAdapter(0), "ok");
    ASSERT_EQ(openAdapter(1), "ok"); // one user may hold the adapter twice
    associate();

    EXPECT_EQ(openAdapterAs(other), "err 32");
    // What the other may still try: a read and a Logoff, on the handle it got
    // (none on the NT build, an unbound one on the 9x build); neither reaches
    // the adapter.
    const auto logoff = orv::test::ethernetFrame(veth->peerAddress(), station, kEapol,
                                                 std::vector<std::uint8_t>{0x01, 0x02, 0x00, 0x00});
    std::string read = other.ask("read 0 2400");
    if (read == "pending") // the 9x build answers an overlapped control later
        read = other.ask("wait 0");
    EXPECT_TRUE(startsWith(read, "err")) << "the other user reads the adapter: " << read;
    EXPECT_TRUE(startsWith(other.ask("write 0 " + hex(logoff)), "err"))
        << "the other user sends on the adapter";
    EXPECT_FALSE(veth->peerReceive(
        [&](auto f) { return std::equal(f.begin(), f.end(), logoff.begin(), logoff.end()); },
        std::chrono::milliseconds(500)))
        << "the other user's Logoff reached the authenticator";
    // The first user's exchange goes on: an authenticator's frame reaches its read.
    EXPECT_EQ(probe->ask("read 0 2400"), "pending");
    const auto request = orv::test::ethernetFrame(station, veth->peerAddress(), kEapol,
                                                  pattern(60, 0x21));
    veth->peerSend(request);
    EXPECT_EQ(probe->ask("wait 0"),
              "ok " + std::to_string(request.size()) + " " + hex(request) + " guard-ok");

    // One of the first user's handles closed: still in use.
    EXPECT_EQ(probe->ask("close 0"), "ok");
    EXPECT_EQ(other.ask("close 0"), "ok");
    EXPECT_EQ(openAdapterAs(other), "err 32");
    // The last one closed: the adapter serves the other user, and now the
    // first is refused.
    EXPECT_EQ(probe->ask("close 1"), "ok");
    bool opened = false;
    for (int i = 0; i < 100 && !opened; ++i) { // the service sees the close at its next wake-up
        other.ask("close 0");
        opened = openAdapterAs(other) == "ok";
        if (!opened)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(opened) << "the adapter stayed in use after the first user closed it";
    EXPECT_EQ(openAdapter(0), "err 32");
    EXPECT_EQ(other.ask("read 0 2400"), "pending");
    const auto next = orv::test::ethernetFrame(station, veth->peerAddress(), kEapol,
                                               pattern(60, 0x31));
    veth->peerSend(next);
    EXPECT_EQ(other.ask("wait 0"),
              "ok " + std::to_string(next.size()) + " " + hex(next) + " guard-ok");
    EXPECT_TRUE(startsWith(other.ask("write 0 " + hex(logoff)), "ok"));
}

TEST_P(LanvoxOnVeth, NoPromiscuousOrAllMulticastFilter) {
    ASSERT_EQ(openAdapter(), "ok");
    const struct {
        const char* name;
        const char* filter;
        const char* answer;
    } rows[] = {
        {"promiscuous", "20000000", "err 5"},
        {"directed and promiscuous", "21000000", "err 5"},
        {"all multicast", "04000000", "err 5"},
        {"all local", "80000000", "err 5"},
        {"directed, as the supplicant sets it", "01000000", "ok"},
        {"directed, multicast and broadcast", "0b000000", "ok"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(
            startsWith(probe->ask(std::string("oid 0 set 0001010e ") + row.filter), row.answer));
    }
    // A refused set changed nothing: the last accepted filter stands.
    EXPECT_EQ(probe->ask("oid 0 query 0001010e"), "ok 4 0b000000");
}

TEST_P(LanvoxOnVeth, OnlyEapolFramesAreDelivered) {
    ASSERT_EQ(openAdapter(), "ok");
    associate();
    // Frames for the station: IP (unicast and broadcast) and another
    // EtherType arrive on its interface first, then EAPOL; the read gets the
    // EAPOL frame, and the next read the next one, never the others.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(probe->ask("read 0 2400"), "pending");
        veth->peerSend(orv::test::ethernetFrame(station, veth->peerAddress(), kIPv4,
                                                pattern(60, static_cast<std::uint8_t>(round))));
        veth->peerSend(
            orv::test::ethernetFrame(kBroadcast, veth->peerAddress(), kIPv4, pattern(60, 0x40)));
        veth->peerSend(
            orv::test::ethernetFrame(station, veth->peerAddress(), 0x88B5, pattern(60, 0x50)));
        const auto eapol =
            orv::test::ethernetFrame(station, veth->peerAddress(), kEapol,
                                     pattern(60, static_cast<std::uint8_t>(0x60 + round)));
        veth->peerSend(eapol);
        EXPECT_EQ(probe->ask("wait 0"),
                  "ok " + std::to_string(eapol.size()) + " " + hex(eapol) + " guard-ok");
    }
}

// The service tells each client its media state unasked: after the open (or
// the bind) and at every change, so that a client answers the tray's twice a
// second queries itself and the service sleeps at rest. Nothing is asked on
// this connection after the open.
TEST_P(LanvoxOnVeth, TheMediaStateIsToldUnaskedAtEachChange) {
    using orv::lanvox::Kind;
    using orv::lanvox::Message;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = orv::lanvox::socketPath().string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    orv::lanvox::StreamDecoder decoder;
    const auto next = [&]() -> std::optional<Message> {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            if (auto message = decoder.next())
                return message;
            pollfd ready{fd, POLLIN, 0};
            if (decoder.broken() || std::chrono::steady_clock::now() > end ||
                ::poll(&ready, 1, 100) < 0)
                return std::nullopt;
            std::uint8_t chunk[4096];
            if (ready.revents & POLLIN) {
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0)
                    return std::nullopt;
                decoder.feed(std::span(chunk, static_cast<std::size_t>(n)));
            }
        }
    };
    const auto send = [&](const Message& message) {
        const auto bytes = orv::lanvox::encode(message);
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    };
    // "status data" of the next message, which must be the media state told unasked.
    const auto told = [&]() -> std::string {
        const auto message = next();
        if (!message)
            return "nothing";
        if (message->kind != Kind::Answer || message->id != orv::lanvox::kPushedAnswer ||
            message->oid != 0x00010114)
            return "another message";
        return std::to_string(message->status) + " " + hex(message->data);
    };

    Message open;
    open.kind = Kind::Open;
    open.id = 1;
    open.build = GetParam();
    open.name = GetParam() == Build::NT ? guid : ""; // the name after the prefix
    ASSERT_TRUE(send(open));
    auto reply = next();
    ASSERT_TRUE(reply && reply->kind == Kind::Reply && reply->id == 1);
    ASSERT_EQ(reply->status, ERROR_SUCCESS);
    if (GetParam() == Build::Win9x) {
        EXPECT_EQ(told(), std::string("21 -")) << "not bound yet";
        Message bind;
        bind.kind = Kind::Control;
        bind.id = 2;
        bind.code = 0x8000001C;
        bind.capacity = 5;
        bind.data.assign(instance.begin(), instance.end());
        bind.data.push_back(0);
        ASSERT_TRUE(send(bind));
        // Told before the bind's reply: once the reply is read, it holds.
        EXPECT_EQ(told(), "0 01000000");
        reply = next();
        ASSERT_TRUE(reply && reply->kind == Kind::Reply && reply->id == 2);
        ASSERT_EQ(reply->status, ERROR_SUCCESS);
    } else {
        EXPECT_EQ(told(), "0 01000000") << "disconnected";
    }

    ASSERT_EQ(adapter->join("OrvSecure"), ERROR_SUCCESS);
    EXPECT_EQ(told(), "0 00000000") << "connected, once the association came";
    ASSERT_TRUE(veth->setAdapterEndUp(false));
    EXPECT_EQ(told(), "0 01000000") << "the interface is down";
    ASSERT_TRUE(veth->setAdapterEndUp(true));
    EXPECT_EQ(told(), "0 00000000") << "up again";
    ASSERT_EQ(adapter->disassociate(), ERROR_SUCCESS);
    EXPECT_EQ(told(), "0 01000000") << "disassociated";
    ASSERT_TRUE(orv::devinstall::setPlugged("wlan0", false));
    EXPECT_EQ(told(), std::string("55 -")) << "unplugged: the handle is gone";
    ::close(fd);
}

// A member joins through OrvLib (the applet's Connect): only the member
// store changes, for the member may not write the system store. The service,
// idle with a handle open, learns of it by itself and tells the association.
TEST_P(LanvoxOnVeth, AMembersJoinIsNoticedByTheIdleService) {
    ASSERT_EQ(openAdapter(), "ok");
    ASSERT_TRUE(eventually("oid 0 query 00010114", "ok 4 01000000")) << "disconnected first";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string program = std::string(ORV_BIN_DIR) + "/orvlib_probe";
        if (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0)
            ::execl(program.c_str(), program.c_str(), "set-ssid", "OrvSecure", nullptr);
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the member's join";
    EXPECT_TRUE(eventually("oid 0 query 00010114", "ok 4 00000000"))
        << "the association, with no other change to wake the service";
}

// The service answers from what it holds of the adapter instead of reading
// the hive for every request, and learns of each commit before it takes a
// request sent after it: a query right after a change never gets the adapter
// as it stood before.
TEST_P(LanvoxOnVeth, ARequestAfterACommitSeesIt) {
    ASSERT_EQ(openAdapter(), "ok");
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        associate();
        EXPECT_EQ(probe->ask("oid 0 query 0d010101"), "ok 6 " + hex(veth->peerAddress()));
        ASSERT_EQ(adapter->disassociate(), ERROR_SUCCESS);
        EXPECT_TRUE(startsWith(probe->ask("oid 0 query 0d010101"), "err 21"));
        EXPECT_EQ(probe->ask("write 0 " + hex(orv::test::ethernetFrame(
                                              veth->peerAddress(), station, kEapol,
                                              pattern(60, static_cast<std::uint8_t>(round))))),
                  "err 1231");
    }
}

// A burst of frames (an authenticator's requests, resent) reaches the reader
// whole and in order, however the service hands them over.
TEST_P(LanvoxOnVeth, ABurstOfFramesArrivesInOrderAndWhole) {
    ASSERT_EQ(openAdapter(), "ok");
    associate();
    std::vector<std::vector<std::uint8_t>> burst;
    for (int i = 0; i < 40; ++i)
        burst.push_back(orv::test::ethernetFrame(station, veth->peerAddress(), kEapol,
                                                 pattern(40 + i, static_cast<std::uint8_t>(i))));
    // The first read waits while the burst comes; the others find theirs queued.
    EXPECT_EQ(probe->ask("read 0 2400"), "pending");
    for (const auto& frame : burst)
        veth->peerSend(frame);
    for (std::size_t i = 0; i < burst.size(); ++i) {
        SCOPED_TRACE(i);
        if (i > 0) {
            EXPECT_EQ(probe->ask("read 0 2400"), "pending");
        }
        EXPECT_EQ(probe->ask("wait 0"),
                  "ok " + std::to_string(burst[i].size()) + " " + hex(burst[i]) + " guard-ok");
    }
}

// The supplicant's next read is with the service before its answer leaves,
// so that the authenticator's next frame, often back before the send has
// completed at the client, goes straight to it: a write while a read of the
// same handle waits goes out, and the read takes the answer to it.
TEST_P(LanvoxOnVeth, AReadStartedBeforeAWriteTakesTheAnswerToIt) {
    ASSERT_EQ(openAdapter(), "ok");
    associate();
    const auto identity = orv::test::ethernetFrame(veth->peerAddress(), station, kEapol,
                                                   pattern(46, 0x20));
    const auto challenge = orv::test::ethernetFrame(station, veth->peerAddress(), kEapol,
                                                    pattern(60, 0x40));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(probe->ask("read 0 2400"), "pending");
        EXPECT_TRUE(startsWith(probe->ask("write 0 " + hex(identity)), "ok"));
        const auto arrived = veth->peerReceive([&](auto f) { return isFrameToPeer(f); });
        ASSERT_TRUE(arrived);
        EXPECT_EQ(*arrived, identity);
        veth->peerSend(challenge);
        EXPECT_EQ(probe->ask("wait 0"),
                  "ok " + std::to_string(challenge.size()) + " " + hex(challenge) + " guard-ok");
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, LanvoxOnVeth, testing::Values(Build::NT, Build::Win9x),
                         [](const auto& info) {
                             return info.param == Build::NT ? std::string("NT")
                                                            : std::string("Win9x");
                         });

} // namespace
