// The contract of every OV_ call of OrvLib, against a virtual adapter
// installed on lo in the test's own machine root.
#include "orvlib/OrvLib.h"
#include "orvlib/layout.h"
#include "platform/win32/reg_key.h"
#include "orvlib/scenario_file.h"
#include "platform/win32/device_change.h"
#include "platform/win32/device_db.h"
#include "platform/foundation/suite_keys.h"
#include "tools/device_install.h"

#include "tests/support/loopback_adapter.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using orv::RegKey;
using namespace std::chrono_literals;

// A file that cannot be opened gives an empty string, not an error, so it is up to the caller to
// notice.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string scenarioFile(const char* name) {
    return readFile(std::string(ORV_SOURCE_DIR) + "/scenarios/" + name);
}

// "name=value" lines of the probe helper.
std::map<std::string, std::string> fields(const std::string& out) {
    std::map<std::string, std::string> result;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first equals sign, so a value may contain more of them. Lines without one
        // are dropped, and a repeated name keeps its last value.
        if (const auto eq = line.find('='); eq != std::string::npos)
            result[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return result;
}

// State and type start at -1, a value no test expects, so an output the library failed to write
// stands out.
struct LinkInfo {
    int state = -1;
    int type = -1;
    std::string ssid;
    std::array<std::uint8_t, 6> bssid{};
};

LinkInfo linkInfo() {
    LinkInfo info;
    // Cleared first, so the text is terminated and empty even if the call writes nothing.
    char ssid[OV_SSID_BUFFER] = {};
    OV_GetStatusLinkInfo(&info.state, &info.type, ssid, info.bssid.data());
    info.ssid = ssid;
    return info;
}

// Waits for the join to end: the association delay is short, the bound generous.
LinkInfo settledLink() {
    // State 0 means a join is still under way. It is polled up to 100 times at 50 ms, about five
    // seconds; if it has not ended by then, the unfinished state is returned and the caller's
    // check fails.
    LinkInfo info = linkInfo();
    for (int i = 0; i < 100 && info.state == 0; ++i) {
        std::this_thread::sleep_for(50ms);
        info = linkInfo();
    }
    return info;
}

std::string bssidText(const std::array<std::uint8_t, 6>& b) {
    // Six pairs of digits and five colons make 17 characters, and the terminator makes 18.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4],
                  b[5]);
    return text;
}

class OrvLibTest : public testing::Test {
protected:
    orv::test::TempRoot root;

    void SetUp() override {
        // The adapter has to exist before OV_Initialize, which picks the one to serve from those
        // installed. A failed assertion here skips the test body, but TearDown still runs.
        ASSERT_TRUE(install("wlan0"));
        ASSERT_TRUE(orv::vadapter::loadScenarioText(scenarioFile("office.reg")));
        ASSERT_EQ(OV_Initialize(1), 1);
    }
    void TearDown() override { OV_Stop(); }

    static orv::devinstall::Result install(const std::string& name, bool unplugged = false,
                                           bool disabled = false) {
        orv::devinstall::InstallRequest request = orv::test::loopbackAdapter(name);
        request.unplugged = unplugged;
        request.disabled = disabled;
        return orv::devinstall::install(request);
    }
    static RegKey driverKey() {
        char path[OV_DRIVER_PATH_BUFFER];
        OV_GetDriverPath(path);
        return RegKey::open(HKEY_LOCAL_MACHINE, std::string(orv::devdb::kClassRoot) + "\\" + path);
    }
};

// --- Binding -----------------------------------------------------------------------------

TEST(OrvLibBinding, InitializeFindsTheFirstPresentOrventaAdapter) {
    const struct {
        const char* name;
        std::function<void()> setUp;
        std::uint8_t present;
        const char* served; // driver key number of the adapter served
    } rows[] = {
        {"no device", [] {}, 0, ""},
        {"another maker's device only",
         [] {
             orv::devinstall::InstallRequest other = orv::test::loopbackAdapter("eth");
             other.hardwareIds = {"PCI\\VEN_8086&DEV_100E"};
             ASSERT_TRUE(orv::devinstall::install(other));
         },
         0, ""},
        {"unplugged adapter",
         [] {
             orv::devinstall::InstallRequest r = orv::test::loopbackAdapter("a");
             r.unplugged = true;
             ASSERT_TRUE(orv::devinstall::install(r));
         },
         0, ""},
        {"disabled adapter",
         [] {
             orv::devinstall::InstallRequest r = orv::test::loopbackAdapter("a");
             r.disabled = true;
             ASSERT_TRUE(orv::devinstall::install(r));
         },
         0, ""},
        {"the first present one of two",
         [] {
             orv::devinstall::InstallRequest first = orv::test::loopbackAdapter("a");
             first.unplugged = true;
             ASSERT_TRUE(orv::devinstall::install(first));
             ASSERT_TRUE(orv::test::installOnLoopback("b"));
             ASSERT_TRUE(orv::test::installOnLoopback("c"));
         },
         1, "0001"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        orv::test::TempRoot root;
        row.setUp();
        EXPECT_EQ(OV_Initialize(1), row.present);
        EXPECT_EQ(OV_IsUnplug(), row.present ? 0 : 1);
        char path[OV_DRIVER_PATH_BUFFER] = "unchanged";
        OV_GetDriverPath(path);
        const std::string expected =
            *row.served ? std::string(orv::devdb::kNetClassGuid) + "\\" + row.served : "";
        EXPECT_EQ(std::string(path), expected);
        OV_Stop();
    }
}

// --- Status calls --------------------------------------------------------------------------

TEST_F(OrvLibTest, StatusCallsDescribeTheAssociation) {
    ASSERT_EQ(OV_SetSSID("OrvOffice"), 1);
    // Setting the SSID starts a join that takes a moment; read at once, the status could still
    // show state 0.
    const LinkInfo link = settledLink();
    EXPECT_EQ(link.state, 1);
    // Type 1 is an infrastructure network and 0 an ad hoc one, the same numbers OV_SetNetworkType
    // takes.
    EXPECT_EQ(link.type, 1);
    EXPECT_EQ(link.ssid, "OrvOffice");
    EXPECT_EQ(bssidText(link.bssid), "02:4F:56:00:01:01");
    EXPECT_EQ(OV_GetStatusMediaStatus(), 1);

    char version[OV_VERSION_BUFFER];
    uint32_t upTime = 0;
    EXPECT_EQ(OV_GetStatusDriverInfo(version, &upTime), 1);
    EXPECT_STREQ(version, "1.1.2.0");
    EXPECT_GT(upTime, 0u);

    int preamble = -1;
    std::array<std::uint8_t, 8> rates{};
    OV_GetStatusPerformanceInfo(&preamble, rates.data());
    EXPECT_EQ(preamble, 0);
    // The rates are in 802.11 units of 500 kb/s, with the top bit marking a basic rate. 0x82 is 2
    // units or 1 Mb/s, 0x84 is 2 Mb/s, 0x0B is 11 units or 5.5 Mb/s and 0x16 is 11 Mb/s. Unused
    // places are zero.
    EXPECT_EQ(rates, (std::array<std::uint8_t, 8>{0x82, 0x84, 0x0B, 0x16, 0, 0, 0, 0}));

    int wep = -1, auth = -1;
    OV_GetStatusSecurityInfo(&wep, &auth);
    EXPECT_EQ(wep, 1); // disabled
    EXPECT_EQ(auth, 0);

    int plan = -1, channel = -1;
    OV_GetStatusChannelInfo(&plan, &channel);
    EXPECT_EQ(plan, 0);
    EXPECT_EQ(channel, 1);

    char mac[OV_MAC_TEXT_BUFFER];
    OV_GetMacAddressString(mac);
    std::string loAddress;
    // The expected address is read from the system, since the virtual adapter reports that of the
    // interface it is installed on. It is turned to upper case to match the library's text.
    std::ifstream("/sys/class/net/lo/address") >> loAddress;
    for (char& c : loAddress)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(std::string(mac), loAddress);

    std::uint8_t ip[4] = {};
    EXPECT_EQ(OV_GetStatusAPIP(ip), 1);
    EXPECT_EQ((std::array<int, 4>{ip[0], ip[1], ip[2], ip[3]}),
              (std::array<int, 4>{192, 168, 10, 1}));
    EXPECT_EQ(OV_GetStatusPowerMode(), 0);

    int strength = -1, quality = -1;
    OV_GetStatusSignalInfo(&strength, &quality);
    // The signal varies a little between readings, so a margin of 3 is allowed around the expected
    // value.
    EXPECT_NEAR(strength, 82, 3);
    EXPECT_NEAR(quality, 76, 3);

    // The pause gives the traffic counters time to move. None of them may fall, but just the first
    // is required to rise.
    uint32_t first[OV_STATISTICS_COUNT], later[OV_STATISTICS_COUNT];
    EXPECT_EQ(OV_GetStatistics(first), 1);
    std::this_thread::sleep_for(300ms);
    OV_GetStatistics(later);
    for (std::size_t i = 0; i < OV_STATISTICS_COUNT; ++i)
        EXPECT_GE(later[i], first[i]) << i;
    EXPECT_GT(later[0], first[0]); // Tx OK grows while associated
}

TEST_F(OrvLibTest, NotAssociatedReportsNoNetwork) {
    ASSERT_EQ(OV_Disassociate(), 1);
    const LinkInfo link = linkInfo();
    // State 3 stands for no association. The name and the address must then be blank, so that
    // nothing of an earlier network shows through.
    EXPECT_EQ(link.state, 3);
    EXPECT_EQ(link.ssid, "");
    EXPECT_EQ(link.bssid, (std::array<std::uint8_t, 6>{}));
    EXPECT_EQ(OV_GetStatusMediaStatus(), 0);
    std::uint8_t ip[4] = {7, 7, 7, 7};
    EXPECT_EQ(OV_GetStatusAPIP(ip), 0);
    int strength = -1, quality = -1;
    OV_GetStatusSignalInfo(&strength, &quality);
    EXPECT_EQ(strength, 0);
    EXPECT_EQ(quality, 0);
}

// --- The association rules through the profile-apply sequence --------------------------------

struct Profile {
    const char* ssid;
    bool infrastructure = true;
    bool wep = false;
    int auth = 0; // 0 open, 1 shared, 2 auto switch
    std::vector<std::uint8_t> key;
};

// The calls a profile is applied with, in their order.
void apply(const Profile& p) {
    OV_Set802_1xStatus(0);
    // If the adapter is already on this network, it leaves first, so the join started at the end
    // is made with the new settings and is not the old association still standing.
    if (linkInfo().ssid == p.ssid)
        OV_Disassociate();
    OV_SetNetworkType(p.infrastructure ? 1 : 0);
    // The channel matters to the station that forms a cell; on an infrastructure network the
    // access point sets it.
    if (!p.infrastructure)
        OV_SetChannel(OV_GetChannel());
    OV_SetPowerSaveMode(0);
    OV_SetPreambleMode(1);
    // A leading 1 selects automatic rates, and the four single rates are then left at 0.
    OV_SetRates(1, 0, 0, 0, 0);
    if (!p.wep) {
        OV_SetPrivacy(0, 64);
        OV_SetAuthenticaionMode(0);
    } else {
        // Privacy mode 0 means off, so the modes start one above the algorithm numbers: algorithm
        // 0 becomes mode 1. A key of 5 bytes selects 64 bits and a longer one 128.
        OV_SetPrivacy(OV_GetDefaultEncryptionAlgorithm() + 1, p.key.size() > 5 ? 128 : 64);
        // Shared and automatic authentication apply to access points; an ad hoc profile is always
        // set to open.
        OV_SetAuthenticaionMode(p.infrastructure ? p.auth : 0);
        OV_SetDefaultKeyID(0);
        // The same key goes into all four slots, so none keeps a key from an earlier profile.
        for (int k = 0; k < 4; ++k)
            OV_SetWEPKey(k, static_cast<int>(p.key.size()), p.key.data());
    }
    // The SSID comes last because setting it starts the join, which must find the privacy mode,
    // authentication and key already in place.
    OV_SetSSID(p.ssid);
}

TEST_F(OrvLibTest, AssociationRulesThroughTheApplySequence) {
    // The right key has to match the one stored for OrvSecure in office.reg; the wrong one has the
    // same length, so the content alone decides.
    const std::vector<std::uint8_t> secureKey{1, 2, 3, 4, 5};
    const std::vector<std::uint8_t> wrongKey{5, 4, 3, 2, 1};
    // States are 1 for an access point, 2 for an ad hoc cell and 3 for none. With a wrong key,
    // shared authentication fails because the key has to be proved, while open authentication asks
    // for no proof and still associates. An ad hoc station without a peer reaches state 2 in a
    // cell of its own, yet its media status stays 0.
    const struct {
        const char* name;
        const char* scenario;
        Profile profile;
        bool radioOff;
        int state;
        bool media;
        const char* bssid; // "" for none, "own" for a cell of our own
    } rows[] = {
        {"open",
         "office.reg",
         {"OrvOffice", true, false, 0, {}},
         false,
         1,
         true,
         "02:4F:56:00:01:01"},
        {"WEP right key, shared",
         "office.reg",
         {"OrvSecure", true, true, 1, secureKey},
         false,
         1,
         true,
         "02:4F:56:00:02:01"},
        {"WEP wrong key, shared",
         "office.reg",
         {"OrvSecure", true, true, 1, wrongKey},
         false,
         3,
         false,
         ""},
        {"WEP wrong key, open",
         "office.reg",
         {"OrvSecure", true, true, 0, wrongKey},
         false,
         1,
         true,
         "02:4F:56:00:02:01"},
        {"privacy mismatch", "office.reg", {"OrvSecure", true, false, 0, {}}, false, 3, false, ""},
        {"ANY", "office.reg", {"ANY", true, false, 0, {}}, false, 1, true, "02:4F:56:00:01:01"},
        {"ad hoc cell",
         "adhoc.reg",
         {"OrvPeers", false, false, 0, {}},
         false,
         2,
         true,
         "02:4F:56:10:00:01"},
        {"ad hoc, no peer", "empty.reg", {"OrvPeers", false, false, 0, {}}, false, 2, false, "own"},
        {"radio off", "office.reg", {"OrvOffice", true, false, 0, {}}, true, 3, false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(orv::vadapter::loadScenarioText(scenarioFile(row.scenario)));
        // Set in both directions for every row, because the adapter and its settings are shared by
        // the whole table. It comes before apply so that the join meets the radio as the row wants
        // it.
        OV_SetRadioOff(row.radioOff ? 1 : 0);
        apply(row.profile);
        const LinkInfo link = settledLink();
        EXPECT_EQ(link.state, row.state);
        EXPECT_EQ(OV_GetStatusMediaStatus(), row.media ? 1 : 0);
        if (std::string(row.bssid) == "own") {
            // The two lowest bits of the first byte mark a group address (1) and a locally
            // administered one (2). A cell of our own needs a made-up single-station address, so
            // 02 passes, while 00 and 03 fail.
            EXPECT_EQ(link.bssid[0] & 0x03, 0x02);
            EXPECT_EQ(link.ssid, row.profile.ssid);
        } else if (*row.bssid) {
            EXPECT_EQ(bssidText(link.bssid), row.bssid);
        } else {
            // An empty BSSID column means that no network was joined, so no name may be reported
            // either.
            EXPECT_EQ(link.ssid, "");
        }
    }
}

// --- Setters ---------------------------------------------------------------------------------

TEST_F(OrvLibTest, SettersTakeValidValuesAndRefuseOthers) {
    const std::uint8_t key5[5] = {1, 2, 3, 4, 5};
    // A value that is not there reads as 0xFFFFFFFF, which no row expects, so it cannot pass for a
    // stored setting.
    const auto dword = [](const char* name) {
        return driverKey().dword(name).value_or(0xFFFFFFFF);
    };
    // The single filler byte keeps an absent value apart from one stored empty, which the row that
    // empties a key depends on.
    const auto binary = [](const char* name) {
        return driverKey().binary(name).value_or(std::vector<BYTE>{0xEE});
    };
    // The first number is the WEP status, which runs opposite to the switch: 0 while WEP is on and
    // 1 while it is off.
    const auto security = [] {
        int wep = -1, auth = -1;
        OV_GetStatusSecurityInfo(&wep, &auth);
        return std::pair(wep, auth);
    };
    const auto rates = [] {
        std::array<std::uint8_t, 8> r{};
        OV_GetStatusPerformanceInfo(nullptr, r.data());
        return r;
    };
    // The rows run in order on one adapter and must stay in it. A refused call is usually checked
    // by the value an earlier row set: power save 3 is turned down, and the setting must still be
    // 2. Channels 0 and 15 likewise leave 11 in place. The expected results are 1 for accepted and
    // 0 for refused.
    const struct {
        const char* name;
        std::function<std::uint8_t()> call;
        std::uint8_t result;
        std::function<bool()> holds;
    } rows[] = {
        {"power save 2", [] { return OV_SetPowerSaveMode(2); }, 1,
         [] { return OV_GetPowerSaveMode() == 2 && OV_GetStatusPowerMode() == 2; }},
        {"power save 3", [] { return OV_SetPowerSaveMode(3); }, 0,
         [] { return OV_GetPowerSaveMode() == 2; }},
        {"algorithm TKIP", [] { return OV_SetDefaultEncryptionAlgorithm(1); }, 1,
         [] { return OV_GetDefaultEncryptionAlgorithm() == 1; }},
        {"algorithm 3", [] { return OV_SetDefaultEncryptionAlgorithm(3); }, 0,
         [] { return OV_GetDefaultEncryptionAlgorithm() == 1; }},
        {"channel 11", [] { return OV_SetChannel(11); }, 1, [] { return OV_GetChannel() == 11; }},
        {"channel 0", [] { return OV_SetChannel(0); }, 0, [] { return OV_GetChannel() == 11; }},
        {"channel 15", [] { return OV_SetChannel(15); }, 0, [] { return OV_GetChannel() == 11; }},
        {"WEP 128", [] { return OV_SetPrivacy(1, 128); }, 1,
         [&] { return security().first == 0 && dword(orv::vadapter::kPrivacyBits) == 128; }},
        {"privacy mode 4", [] { return OV_SetPrivacy(4, 64); }, 0,
         [&] { return dword(orv::vadapter::kPrivacy) == 1; }},
        {"privacy bits 100", [] { return OV_SetPrivacy(0, 100); }, 0,
         [&] { return security().first == 0; }},
        {"privacy off", [] { return OV_SetPrivacy(0, 64); }, 1,
         [&] { return security().first == 1; }},
        {"auto switch", [] { return OV_SetAuthenticaionMode(2); }, 1,
         [&] { return security().second == 2; }},
        {"authentication 3", [] { return OV_SetAuthenticaionMode(3); }, 0,
         [&] { return security().second == 2; }},
        {"key id 3", [] { return OV_SetDefaultKeyID(3); }, 1,
         [&] { return dword(orv::vadapter::kDefaultKeyId) == 3; }},
        {"key id 4", [] { return OV_SetDefaultKeyID(4); }, 0,
         [&] { return dword(orv::vadapter::kDefaultKeyId) == 3; }},
        {"WEP key 5 bytes", [&] { return OV_SetWEPKey(2, 5, key5); }, 1,
         [&] { return binary("WEPKey2") == std::vector<BYTE>(key5, key5 + 5); }},
        {"WEP key 6 bytes", [&] { return OV_SetWEPKey(2, 6, key5); }, 0,
         [&] { return binary("WEPKey2").size() == 5; }},
        {"WEP key index 4", [&] { return OV_SetWEPKey(4, 5, key5); }, 0, [] { return true; }},
        {"WEP key without bytes", [] { return OV_SetWEPKey(1, 5, nullptr); }, 0,
         [] { return true; }},
        {"WEP key emptied", [] { return OV_SetWEPKey(2, 0, nullptr); }, 1,
         [&] { return binary("WEPKey2").empty(); }},
        {"ad hoc", [] { return OV_SetNetworkType(0); }, 1, [] { return linkInfo().type == 0; }},
        {"network type 2", [] { return OV_SetNetworkType(2); }, 0,
         [] { return linkInfo().type == 0; }},
        {"short preamble", [] { return OV_SetPreambleMode(1); }, 1,
         [] {
             // Starts at -1, so the row fails if the call leaves the output untouched.
             int preamble = -1;
             OV_GetStatusPerformanceInfo(&preamble, nullptr);
             return preamble == 1;
         }},
        {"preamble 2", [] { return OV_SetPreambleMode(2); }, 0, [] { return true; }},
        {"fixed rates 1 and 2 Mb/s", [] { return OV_SetRates(0, 2, 4, 0, 0); }, 1,
         [&] {
             // The setter takes 2 and 4 in units of 500 kb/s, and they come back with the
             // basic-rate bit added, as 0x82 and 0x84. The six places not listed are zero.
             return rates() == std::array<std::uint8_t, 8>{0x82, 0x84};
         }},
        {"no rate at all", [] { return OV_SetRates(0, 0, 0, 0, 0); }, 0,
         [&] {
             // A set without a single rate would leave nothing to send with, so it is refused and
             // the two fixed rates stay.
             return rates() == std::array<std::uint8_t, 8>{0x82, 0x84};
         }},
        {"automatic rates", [] { return OV_SetRates(1, 0, 0, 0, 0); }, 1,
         [&] {
             return rates() == std::array<std::uint8_t, 8>{0x82, 0x84, 0x0B, 0x16};
         }},
        {"802.1X on", [] { return OV_Set802_1xStatus(1); }, 1,
         [&] { return dword(orv::vadapter::kIeee8021x) == 1; }},
        {"radio off", [] { return OV_SetRadioOff(1); }, 1, [] { return OV_GetIsRadioOff() == 1; }},
        {"radio on", [] { return OV_SetRadioOff(0); }, 1, [] { return OV_GetIsRadioOff() == 0; }},
        {"SSID null", [] { return OV_SetSSID(nullptr); }, 0, [] { return true; }},
        {"SSID empty", [] { return OV_SetSSID(""); }, 0, [] { return true; }},
        {"SSID of 33 characters", [] { return OV_SetSSID("123456789012345678901234567890123"); }, 0,
         [] { return true; }},
        {"SSID of 32 characters", [] { return OV_SetSSID("12345678901234567890123456789012"); }, 1,
         [] { return OV_GetDriverPath(nullptr) == 1; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The call has to come before the check, which looks at the state it left. Both are
        // expectations and not assertions, so the table runs on after a failure, and one broken
        // setter may also fail the rows that follow it.
        EXPECT_EQ(row.call(), row.result);
        EXPECT_TRUE(row.holds());
    }
}

TEST_F(OrvLibTest, ShowIconLivesUnderOrvWake) {
    const auto stored = [] {
        return RegKey::open(HKEY_LOCAL_MACHINE, orv::suite::kKey)
            .value(orv::suite::kShowIcon);
    };
    EXPECT_EQ(OV_GetShowIcon(), 0); // not installed yet
    // Goes 1, 0, 1 so that both values are written over the other and not just into an empty
    // place.
    for (std::uint8_t show : {1, 0, 1}) {
        SCOPED_TRACE(int(show));
        EXPECT_EQ(OV_SetShowIcon(show), 1);
        EXPECT_EQ(OV_GetShowIcon(), show);
        const auto value = stored();
        ASSERT_TRUE(value);
        EXPECT_EQ(value->type, DWORD(REG_SZ));
        // The setting is text, not a number: the digit and its terminator, two bytes in all. Other
        // readers of this key see the same form.
        EXPECT_EQ(value->data, (std::vector<BYTE>{BYTE(show ? '1' : '0'), 0}));
    }
}

TEST_F(OrvLibTest, WindowsConfigModeIsAnAdapterSetting) {
    EXPECT_EQ(OV_IsXPConfig(), 0);
    // Written straight into the driver key after OV_Initialize, so the next call must read the
    // registry and not a copy taken at the start.
    ASSERT_EQ(driverKey().setDword(orv::vadapter::kWindowsConfig, 1), ERROR_SUCCESS);
    EXPECT_EQ(OV_IsXPConfig(), 1);
}

TEST_F(OrvLibTest, DriverPathIsTheKeyBelowTheClassRoot) {
    char path[OV_DRIVER_PATH_BUFFER];
    ASSERT_EQ(OV_GetDriverPath(path), 1);
    EXPECT_EQ(std::string(path), std::string(orv::devdb::kNetClassGuid) + "\\0000");
    // Opens the key in the two steps a caller would take: first the class root, then the reported
    // path below it. The path must therefore carry the class GUID and the number, but not the
    // class root itself.
    HKEY classRoot = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, orv::devdb::kClassRoot, &classRoot), ERROR_SUCCESS);
    HKEY adapterKey = nullptr;
    EXPECT_EQ(RegOpenKeyA(classRoot, path, &adapterKey), ERROR_SUCCESS);
    RegCloseKey(adapterKey);
    RegCloseKey(classRoot);
}

// --- The site survey -------------------------------------------------------------------------

TEST_F(OrvLibTest, SurveyRecordsAreFiftyBytesInTheirLayout) {
    // Network a is on channel 11 and b on channel 2, so the order by channel is the reverse of the
    // order in the text. The SSID of a uses all 32 characters, and that of b is short enough to
    // need padding.
    ASSERT_TRUE(orv::vadapter::loadScenarioText(R"(REGEDIT4

[HKEY_LOCAL_MACHINE\Software\OrvPlatform\Scenario\Networks\a]
"SSID"="ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"
"BSSID"="02:4F:56:AA:BB:CC"
"Channel"=dword:0000000b
"Signal"=dword:00000032
"Privacy"=dword:00000001
"Key1"=hex:01,02,03,04,05
"Rates"=hex:82,84,8b,96,0c,12,18,24

[HKEY_LOCAL_MACHINE\Software\OrvPlatform\Scenario\Networks\b]
"SSID"="Cell"
"BSSID"="02:00:00:00:00:01"
"Channel"=dword:00000002
"NetworkType"="AdHoc"
"Signal"=dword:00000050
"Rates"=hex:82,84,00,00,00,00,00,00
)"));
    // The filler 0xEE makes bytes the survey did not write visible, both within a record and after
    // the last one.
    std::vector<std::uint8_t> buffer(OV_SURVEY_CAPACITY * 50, 0xEE);
    auto* entries = reinterpret_cast<SiteSurveyEntry*>(buffer.data());
    ASSERT_EQ(OV_SiteSurvey(entries), 2);

    // The expected record is spelled out by position: network type at 0, SSID from 1 to 32, BSSID
    // from 33 to 38, signal at 39, channel at 40, privacy at 41 and rates from 42 to 49. That is 1
    // + 32 + 6 + 1 + 1 + 1 + 8 = 50 bytes. Type 0 is ad hoc, and a short SSID is filled up with
    // zeros.
    std::vector<std::uint8_t> cell = {0x00, 'C', 'e', 'l', 'l'};
    cell.resize(33, 0x00);
    for (std::uint8_t b : {0x02, 0x00, 0x00, 0x00, 0x00, 0x01})
        cell.push_back(b);
    cell.push_back(0x50); // signal, checked within its variation below
    for (std::uint8_t b : {0x02, 0x00, 0x82, 0x84, 0, 0, 0, 0, 0, 0})
        cell.push_back(b);
    // Type 1 is an infrastructure network. After the full SSID and the BSSID come signal 0x32,
    // channel 0x0B, privacy 1 and eight rates, with no gap between them.
    std::vector<std::uint8_t> access = {0x01};
    for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"))
        access.push_back(static_cast<std::uint8_t>(c)); // 32 bytes: no terminator
    for (std::uint8_t b : {0x02, 0x4F, 0x56, 0xAA, 0xBB, 0xCC, 0x32, 0x0B, 0x01, 0x82, 0x84, 0x8B,
                           0x96, 0x0C, 0x12, 0x18, 0x24})
        access.push_back(b);
    ASSERT_EQ(cell.size(), 50u);
    ASSERT_EQ(access.size(), 50u);

    const std::vector<std::vector<std::uint8_t>> expected{cell, access}; // by channel
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // Steps by a literal 50 and not by the size of the struct, so a change in the struct's
        // packing is caught here.
        const std::uint8_t* got = buffer.data() + 50 * i;
        for (std::size_t at = 0; at < 50; ++at) {
            if (at == 39)
                EXPECT_NEAR(got[at], expected[i][at], 3) << "signal";
            else
                EXPECT_EQ(got[at], expected[i][at]) << "byte " << at;
        }
        EXPECT_EQ(entries[i].signal, got[39]); // the caller's packed view reads the same bytes
    }
    // Two records of 50 bytes end at byte 99, so byte 100 is the first that must be untouched.
    EXPECT_EQ(buffer[100], 0xEE); // nothing past the entries filled
}

TEST_F(OrvLibTest, SurveyHearsOnlyThePlansChannelsAndNothingWithTheRadioOff) {
    std::vector<SiteSurveyEntry> entries(OV_SURVEY_CAPACITY);
    EXPECT_EQ(OV_SiteSurvey(entries.data()), 7);
    // The plan is changed in the registry while the library runs, and the next survey must already
    // follow it.
    ASSERT_EQ(driverKey().setDword(orv::vadapter::kChannelPlan, 3), ERROR_SUCCESS); // Spain
    const int heard = OV_SiteSurvey(entries.data());
    // Of the seven networks three remain, all on channel 11; those on other channels are not heard
    // under this plan.
    EXPECT_EQ(heard, 3);
    for (int i = 0; i < heard; ++i)
        EXPECT_EQ(entries[static_cast<std::size_t>(i)].channel, 11);
    OV_SetRadioOff(1);
    EXPECT_EQ(OV_SiteSurvey(entries.data()), 0);
    EXPECT_EQ(OV_SiteSurvey(nullptr), 0);
}

// Loads 120 networks, 20 more than the survey may return, to show that the surplus is cut off and
// not written.
TEST_F(OrvLibTest, SurveyFillsAtMostAHundredEntries) {
    std::string text = "REGEDIT4\n";
    for (int i = 0; i < 120; ++i) {
        char entry[200];
        // The number goes into the key, the SSID and the last two BSSID bytes, so no two networks
        // coincide: entry 119 becomes Net119 with an address ending in 00:77.
        std::snprintf(entry, sizeof entry,
                      "\n[HKEY_LOCAL_MACHINE\\Software\\OrvPlatform\\Scenario\\Networks\\n%03d]\n"
                      "\"SSID\"=\"Net%03d\"\n\"BSSID\"=\"02:00:00:00:%02X:%02X\"\n"
                      "\"Channel\"=dword:00000001\n",
                      i, i, i / 256, i % 256);
        text += entry;
    }
    ASSERT_TRUE(orv::vadapter::loadScenarioText(text));
    // The 64 bytes after the last possible record keep their filler if the survey stops at its
    // capacity.
    std::vector<std::uint8_t> buffer(OV_SURVEY_CAPACITY * 50 + 64, 0xEE);
    EXPECT_EQ(OV_SiteSurvey(reinterpret_cast<SiteSurveyEntry*>(buffer.data())), 100);
    for (std::size_t at = OV_SURVEY_CAPACITY * 50; at < buffer.size(); ++at)
        ASSERT_EQ(buffer[at], 0xEE) << at;
}

TEST_F(OrvLibTest, SurveyRunsBesideTheStatusCallsOfAnotherThread) {
    // Both are atomic because the survey thread writes them while this thread polls.
    std::atomic<bool> surveying{true};
    std::atomic<int> found{-1};
    std::thread survey([&] {
        std::vector<SiteSurveyEntry> entries(OV_SURVEY_CAPACITY);
        // The result is stored before the flag is cleared, so once the loop sees the flag down the
        // count is there.
        found = OV_SiteSurvey(entries.data());
        surveying = false;
    });
    int refreshes = 0;
    // The limit ends the loop even if the survey never returns. With at least 1 ms per round, it
    // allows no less than 100 seconds.
    while (surveying && refreshes < 100'000) {
        linkInfo();
        uint32_t counters[OV_STATISTICS_COUNT];
        OV_GetStatistics(counters);
        EXPECT_EQ(OV_IsUnplug(), 0);
        ++refreshes;
        std::this_thread::sleep_for(1ms);
    }
    // The thread has to be joined before any check can end the test, since destroying a joinable
    // std::thread terminates the program.
    survey.join();
    EXPECT_EQ(found, 7);
    EXPECT_GT(refreshes, 1); // the status calls did not wait for the scan
}

// --- Buffers ---------------------------------------------------------------------------------

TEST_F(OrvLibTest, CallsWriteNoMoreThanTheirBuffersAndAcceptNull) {
    // The longest SSID allowed is the hardest case for the buffer: 32 characters and a terminator
    // fill 33 bytes exactly. The scenario loaded next brings a network of that name, and
    // settledLink gives the join time to end before the calls are measured.
    ASSERT_EQ(OV_SetSSID("12345678901234567890123456789012"), 1); // 32 characters
    ASSERT_TRUE(orv::vadapter::loadScenarioText(R"(REGEDIT4

[HKEY_LOCAL_MACHINE\Software\OrvPlatform\Scenario\Networks\long]
"SSID"="12345678901234567890123456789012"
"BSSID"="02:00:00:00:00:09"
"Channel"=dword:00000001
)"));
    settledLink();
    // The byte count is the most that a call may write. The other outputs of the same call are
    // null, so a row also shows that one output can be asked for alone.
    const struct {
        const char* name;
        std::size_t bytes; // what the call may write
        std::function<void(char*)> call;
    } rows[] = {
        {"SSID", 33, [](char* b) { OV_GetStatusLinkInfo(nullptr, nullptr, b, nullptr); }},
        {"BSSID", 6,
         [](char* b) {
             OV_GetStatusLinkInfo(nullptr, nullptr, nullptr, reinterpret_cast<uint8_t*>(b));
         }},
        {"version", OV_VERSION_BUFFER, [](char* b) { OV_GetStatusDriverInfo(b, nullptr); }},
        {"up time", 4,
         [](char* b) {
             uint32_t t;
             OV_GetStatusDriverInfo(nullptr, &t);
             std::memcpy(b, &t, 4);
         }},
        {"rates", 8,
         [](char* b) { OV_GetStatusPerformanceInfo(nullptr, reinterpret_cast<uint8_t*>(b)); }},
        {"MAC text", OV_MAC_TEXT_BUFFER, [](char* b) { OV_GetMacAddressString(b); }},
        {"AP IP", 4, [](char* b) { OV_GetStatusAPIP(reinterpret_cast<uint8_t*>(b)); }},
        {"statistics", 4 * OV_STATISTICS_COUNT,
         [](char* b) {
             uint32_t counters[OV_STATISTICS_COUNT];
             OV_GetStatistics(counters);
             std::memcpy(b, counters, sizeof counters);
         }},
        {"driver path", OV_DRIVER_PATH_BUFFER, [](char* b) { OV_GetDriverPath(b); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The buffer is 32 bytes longer than allowed and filled with a marker, so a write past the
        // limit lands in memory the test owns and can be seen.
        std::vector<char> buffer(row.bytes + 32, '\x5A');
        row.call(buffer.data());
        for (std::size_t at = row.bytes; at < buffer.size(); ++at)
            ASSERT_EQ(buffer[at], '\x5A') << "written past the buffer at " << at;
    }
    char ssid[OV_SSID_BUFFER];
    OV_GetStatusLinkInfo(nullptr, nullptr, ssid, nullptr);
    // The whole name must come back, so the limit was not kept by cutting off the last character.
    EXPECT_STREQ(ssid, "12345678901234567890123456789012");

    // Every output may be left out.
    EXPECT_EQ(OV_GetStatusLinkInfo(nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(OV_GetStatusDriverInfo(nullptr, nullptr), 1);
    EXPECT_EQ(OV_GetStatusPerformanceInfo(nullptr, nullptr), 1);
    EXPECT_EQ(OV_GetStatusSecurityInfo(nullptr, nullptr), 1);
    EXPECT_EQ(OV_GetStatusChannelInfo(nullptr, nullptr), 1);
    EXPECT_EQ(OV_GetMacAddressString(nullptr), 1);
    // Its result depends on the association, 1 with an access point and 0 without, so the call is
    // made here just to show that null is accepted.
    OV_GetStatusAPIP(nullptr);
    EXPECT_EQ(OV_GetStatusSignalInfo(nullptr, nullptr), 1);
    EXPECT_EQ(OV_GetStatistics(nullptr), 1);
    EXPECT_EQ(OV_GetDriverPath(nullptr), 1);
}

// --- Other processes -------------------------------------------------------------------------

TEST_F(OrvLibTest, AnotherProcessSeesTheSameAssociation) {
    ASSERT_EQ(OV_Disassociate(), 1);
    // Privacy and key are set here and the SSID in the other process. The join to OrvSecure can
    // succeed only if both work on the same stored settings.
    ASSERT_EQ(OV_SetPrivacy(1, 64), 1);
    const std::uint8_t key[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(OV_SetWEPKey(0, 5, key), 1);
    // The other process sets the SSID; this one sees the association.
    const auto joined = orv::test::runProgram("orvlib_probe", {"set-ssid", "OrvSecure"});
    ASSERT_EQ(joined.exitCode, 0) << joined.err;

    const LinkInfo here = settledLink();
    ASSERT_EQ(here.state, 1);
    // Up time and counters are read here before and after the probe runs. Both grow while
    // associated, so the probe's values must lie between the two readings; a process that kept its
    // own start time or counters would fall outside them.
    uint32_t upHere = 0;
    OV_GetStatusDriverInfo(nullptr, &upHere);
    uint32_t before[OV_STATISTICS_COUNT];
    OV_GetStatistics(before);

    const auto probe = orv::test::runProgram("orvlib_probe", {"link"});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    const auto there = fields(probe.out);
    uint32_t after[OV_STATISTICS_COUNT];
    OV_GetStatistics(after);
    uint32_t upAfter = 0;
    OV_GetStatusDriverInfo(nullptr, &upAfter);

    EXPECT_EQ(there.at("state"), "1");
    EXPECT_EQ(there.at("ssid"), "OrvSecure");
    EXPECT_EQ(there.at("bssid"), bssidText(here.bssid));
    const auto upThere = static_cast<uint32_t>(std::stoul(there.at("uptime")));
    EXPECT_GE(upThere, upHere);
    EXPECT_LE(upThere, upAfter);
    // The other process read its counters between the two readings here.
    std::istringstream list(there.at("counters"));
    std::string item;
    // The probe prints its counters separated by commas in the same order as OV_GetStatistics, so
    // the position in the list is the index into both readings.
    for (std::size_t i = 0; std::getline(list, item, ','); ++i) {
        const auto value = static_cast<uint32_t>(std::stoul(item));
        EXPECT_GE(value, before[i]) << i;
        EXPECT_LE(value, after[i]) << i;
    }
}

TEST_F(OrvLibTest, UnplugThroughTheToolIsSeenAndAnnounced) {
    EXPECT_EQ(OV_IsUnplug(), 0);
    // This form of file_size throws if the file is not there, so the test relies on the install in
    // SetUp having been announced already.
    const auto changes = std::filesystem::file_size(orv::deviceChangeFile());
    const auto unplug = orv::test::runProgram("orvdev", {"unplug", "wlan0"});
    ASSERT_EQ(unplug.exitCode, 0) << unplug.err;
    // The library was not started again after the tool ran, so the call has to look at the
    // device's present state and not at what OV_Initialize found.
    EXPECT_EQ(OV_IsUnplug(), 1);
    EXPECT_GT(std::filesystem::file_size(orv::deviceChangeFile()), changes);
    EXPECT_EQ(fields(orv::test::runProgram("orvlib_probe", {"unplugged"}).out).at("unplugged"),
              "1");
    // An adapter that is out of its slot reports no association, just as after OV_Disassociate.
    EXPECT_EQ(linkInfo().state, 3);

    ASSERT_EQ(orv::test::runProgram("orvdev", {"plug", "wlan0"}).exitCode, 0);
    EXPECT_EQ(OV_IsUnplug(), 0);
    // A removed adapter has no entry left to look at, and the running library must report that as
    // unplugged too.
    ASSERT_EQ(orv::test::runProgram("orvdev", {"remove", "wlan0"}).exitCode, 0);
    EXPECT_EQ(OV_IsUnplug(), 1);
}

} // namespace
