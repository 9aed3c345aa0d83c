// The apply sequence as the adapter control library sees it. The test is
// linked with --wrap for every OV_ call the store makes (and for Sleep), so
// that each call is recorded with its arguments and then made for real, on a
// virtual adapter installed in the test's own machine root.
#include "cfgutil/profiles/profile_store.h"
#include "orvlib/OrvLib.h"
#include "orvlib/scenario_file.h"
#include "platform/win32/handles.h"
#include "tools/device_install.h"

#include "tests/support/loopback_adapter.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// What the wrappers record while a test listens.
bool g_recording = false;
// Recorded() empties this before each action and leaves the list in place afterwards.
Calls g_calls;
// Goes up only while recording is on and a callback is set, so reads made by the test's own setup
// do not shift the count.
int g_linkReads = 0;
// Runs inside the wrapper, on the thread that asked for the link, and may change the scenario
// between two steps of an apply.
std::function<void(int)> g_afterLinkRead; // called with the count of recorded link reads

// Setup and checking code goes through the same wrappers as the store, so the flag keeps those
// calls out of the compared list.
void Record(const std::string& call) {
    if (g_recording)
        g_calls.push_back(call);
}

// Formats in two passes: the first snprintf only measures, the second writes into a string of
// exactly that length. The arguments reach a C variadic call, so strings must be passed as char
// pointers.
std::string Format(const char* format, auto... args) {
    std::string text(static_cast<std::size_t>(std::snprintf(nullptr, 0, format, args...)), '\0');
    // The extra one in the size is for the terminator, which lands on the null that std::string
    // already keeps after its last character.
    std::snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}

// Gives two upper-case digits a byte and stops after 16 bytes, which is enough for a 13-byte key.
// A null pointer or a zero length gives empty text, so an empty slot is recorded as
// "OV_SetWEPKey(1, 0, )".
std::string HexBytes(const uint8_t* bytes, int length) {
    std::string text;
    for (int i = 0; bytes && i < length && i < 16; ++i)
        text += Format("%02X", bytes[i]);
    return text;
}

} // namespace

extern "C" {
// With --wrap=X the linker sends calls of X to __wrap_X and binds __real_X to the original. It
// works on symbol names, so these declarations need C linkage and must match the library's
// signatures by hand.
uint8_t __real_OV_GetDriverPath(char*);
uint8_t __real_OV_Set802_1xStatus(int);
uint8_t __real_OV_GetStatusLinkInfo(int*, int*, char*, uint8_t*);
uint8_t __real_OV_Disassociate(void);
uint8_t __real_OV_SetNetworkType(int);
int __real_OV_GetChannel(void);
uint8_t __real_OV_SetChannel(int);
uint8_t __real_OV_SetPowerSaveMode(int);
uint8_t __real_OV_SetPreambleMode(int);
uint8_t __real_OV_SetRates(int, int, int, int, int);
int __real_OV_GetDefaultEncryptionAlgorithm(void);
uint8_t __real_OV_SetPrivacy(int, int);
uint8_t __real_OV_SetAuthenticaionMode(int);
uint8_t __real_OV_SetDefaultKeyID(int);
uint8_t __real_OV_SetWEPKey(int, int, const uint8_t*);
uint8_t __real_OV_SetSSID(const char*);
// Sleep has C++ linkage here, so the name to wrap is its mangled one: "5Sleep" is the name with
// its length and "j" an unsigned int. Another parameter type would change the symbol and the
// wrapper would no longer be linked in.
void __real__Z5Sleepj(DWORD); // Sleep(DWORD)

// Only the name is recorded, because the argument is an output buffer whose address says nothing
// and can differ from run to run.
uint8_t __wrap_OV_GetDriverPath(char* path) {
    Record("OV_GetDriverPath()");
    return __real_OV_GetDriverPath(path);
}
uint8_t __wrap_OV_Set802_1xStatus(int on) {
    Record(Format("OV_Set802_1xStatus(%d)", on));
    return __real_OV_Set802_1xStatus(on);
}
// Records the call first, makes the real read next and runs the callback last. The outputs are
// left out of the record; tests check where the link ends separately.
uint8_t __wrap_OV_GetStatusLinkInfo(int* state, int* type, char* ssid, uint8_t* bssid) {
    Record("OV_GetStatusLinkInfo()");
    const uint8_t result = __real_OV_GetStatusLinkInfo(state, type, ssid, bssid);
    // The real read has already filled the outputs, so the caller still acts on the link as it was
    // before the callback changed anything. The change can only affect the steps that follow.
    if (g_recording && g_afterLinkRead)
        g_afterLinkRead(++g_linkReads);
    return result;
}
uint8_t __wrap_OV_Disassociate(void) {
    Record("OV_Disassociate()");
    return __real_OV_Disassociate();
}
uint8_t __wrap_OV_SetNetworkType(int infrastructure) {
    Record(Format("OV_SetNetworkType(%d)", infrastructure));
    return __real_OV_SetNetworkType(infrastructure);
}
int __wrap_OV_GetChannel(void) {
    Record("OV_GetChannel()");
    return __real_OV_GetChannel();
}
uint8_t __wrap_OV_SetChannel(int channel) {
    Record(Format("OV_SetChannel(%d)", channel));
    return __real_OV_SetChannel(channel);
}
uint8_t __wrap_OV_SetPowerSaveMode(int mode) {
    Record(Format("OV_SetPowerSaveMode(%d)", mode));
    return __real_OV_SetPowerSaveMode(mode);
}
uint8_t __wrap_OV_SetPreambleMode(int mode) {
    Record(Format("OV_SetPreambleMode(%d)", mode));
    return __real_OV_SetPreambleMode(mode);
}
uint8_t __wrap_OV_SetRates(int automatic, int r1, int r2, int r3, int r4) {
    Record(Format("OV_SetRates(%d, %d, %d, %d, %d)", automatic, r1, r2, r3, r4));
    return __real_OV_SetRates(automatic, r1, r2, r3, r4);
}
int __wrap_OV_GetDefaultEncryptionAlgorithm(void) {
    Record("OV_GetDefaultEncryptionAlgorithm()");
    return __real_OV_GetDefaultEncryptionAlgorithm();
}
uint8_t __wrap_OV_SetPrivacy(int mode, int bits) {
    Record(Format("OV_SetPrivacy(%d, %d)", mode, bits));
    return __real_OV_SetPrivacy(mode, bits);
}
uint8_t __wrap_OV_SetAuthenticaionMode(int mode) {
    Record(Format("OV_SetAuthenticaionMode(%d)", mode));
    return __real_OV_SetAuthenticaionMode(mode);
}
uint8_t __wrap_OV_SetDefaultKeyID(int index) {
    Record(Format("OV_SetDefaultKeyID(%d)", index));
    return __real_OV_SetDefaultKeyID(index);
}
// The key's bytes are part of the record, so a key put in the wrong slot or cut short shows up in
// the comparison. The temporary string from HexBytes lives until the whole Record expression ends,
// which keeps its c_str() valid.
uint8_t __wrap_OV_SetWEPKey(int index, int length, const uint8_t* key) {
    Record(Format("OV_SetWEPKey(%d, %d, %s)", index, length, HexBytes(key, length).c_str()));
    return __real_OV_SetWEPKey(index, length, key);
}
uint8_t __wrap_OV_SetSSID(const char* ssid) {
    // Passing a null pointer to %s is undefined, so null is spelled out.
    Record(Format("OV_SetSSID(%s)", ssid ? ssid : "null"));
    return __real_OV_SetSSID(ssid);
}
// The wait is really made, not skipped: a row that lists "Sleep(1000)" twice takes at least two
// seconds, during which the join can go on.
void __wrap__Z5Sleepj(DWORD ms) {
    Record(Format("Sleep(%u)", ms));
    __real__Z5Sleepj(ms);
}
} // extern "C"

namespace {

using namespace std::chrono_literals;

// Reads a whole scenario from the source tree. A file that cannot be opened gives an empty string,
// not an error here, so a wrong name has to be noticed by whoever uses the text.
std::string ScenarioFile(const char* name) {
    std::ifstream in(std::string(ORV_SOURCE_DIR) + "/scenarios/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One WEP infrastructure network of our own, on channel 6.
std::string WepNetwork(const char* ssid, const char* authentication) {
    // The SSID and the authentication list are inserted as they are, so they must not contain
    // quotes or backslashes. Key1 holds the same five bytes as kKey64, which is why profiles
    // carrying that key can join.
    return Format("REGEDIT4\n\n"
                  "[HKEY_LOCAL_MACHINE\\Software\\OrvPlatform\\Scenario\\Networks\\net]\n"
                  "\"SSID\"=\"%s\"\n\"BSSID\"=\"02:4F:56:00:09:01\"\n\"Channel\"=dword:00000006\n"
                  "\"Privacy\"=dword:00000001\n\"Authentication\"=\"%s\"\n"
                  "\"Key1\"=hex:01,02,03,04,05\n",
                  ssid, authentication);
}

// State starts at -1, a value no row expects, so a read that fills nothing in cannot pass for a
// real link state.
struct Link {
    int state = -1;
    std::string ssid;
};

// Passes null for the type and BSSID, which the tests do not compare. It goes through the wrapper
// too, so it has to be called outside Recorded() or it would add an entry to the list.
Link ReadLink() {
    Link link;
    char ssid[OV_SSID_BUFFER] = {};
    OV_GetStatusLinkInfo(&link.state, nullptr, ssid, nullptr);
    link.ssid = ssid;
    return link;
}

// The link once the join has ended (state 0 is "checking"), with a generous bound.
Link SettledLink() {
    Link link = ReadLink();
    // At most 1200 waits of 50 ms, about a minute. If the join is still going then, the link is
    // returned with state 0 and the caller's comparison fails instead of the test hanging.
    for (int i = 0; i < 1200 && link.state == 0; ++i) {
        std::this_thread::sleep_for(50ms);
        link = ReadLink();
    }
    return link;
}

// Asks for the authentication mode the library now holds. The WEP value is read only because the
// call returns both, and -1 comes back if nothing was written.
int AuthMode() {
    int wep = -1;
    int auth = -1;
    OV_GetStatusSecurityInfo(&wep, &auth);
    return auth;
}

using Bytes = std::vector<std::uint8_t>;
// A WEP key of 5 bytes is called 64-bit and one of 13 bytes 128-bit, because the 24-bit
// initialization vector is counted in: 5 * 8 + 24 = 64 and 13 * 8 + 24 = 128.
const Bytes kKey64 = {0x01, 0x02, 0x03, 0x04, 0x05};
const Bytes kOtherKey64 = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
// Every byte differs, so a shortened or shifted copy would be visible in the recorded hex.
const Bytes kKey128 = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                       0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C};
const Bytes kCellKey = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E};

// Builds a profile with keys in slots 0 upwards; an empty entry gives a slot of length 0. The
// default key counts from zero, so 1 means the second key. There must be no more keys than the
// profile has slots, as the loop does not check.
WirelessProfile Profile(const char* ssid, std::uint16_t flags, std::uint16_t defaultKey = 0,
                        std::vector<Bytes> keys = {}) {
    WirelessProfile p;
    p.SetSsid(ssid);
    p.flags = flags;
    p.defaultKeyIndex = defaultKey;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        p.keyLength[k] = static_cast<std::uint16_t>(keys[k].size());
        std::copy(keys[k].begin(), keys[k].end(), p.key[k]);
    }
    return p;
}

// Joins the parts in order, so that a row can put the shared kRadio calls between its own opening
// and closing calls.
Calls Seq(std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The radio settings are the same in every row that applies something, and always come after the
// network type and before privacy.
const Calls kRadio = {"OV_SetPowerSaveMode(0)", "OV_SetPreambleMode(1)",
                      "OV_SetRates(1, 0, 0, 0, 0)"};

// The temporary root is a member, so it exists before SetUp() runs and is removed only after
// TearDown() has stopped the library.
class ApplyProfileTest : public testing::Test {
protected:
    orv::test::TempRoot root;

    void SetUp() override {
        // The adapter has to be installed before OV_Initialize, which is expected to find it and
        // return 1.
        ASSERT_TRUE(orv::test::installOnLoopback());
        ASSERT_EQ(OV_Initialize(1), 1);
    }
    // Clears the globals even when a test body ended early. Recorded() does not reset the flag if
    // its action throws, and the callback may hold references to locals of the test that are gone
    // by now.
    void TearDown() override {
        g_recording = false;
        g_afterLinkRead = nullptr;
        OV_Stop();
    }

    // Runs the action with recording on and returns a copy of the list. The list and the link
    // count are cleared first, so each recording starts from zero even within one test.
    static Calls Recorded(const std::function<void()>& action) {
        g_calls.clear();
        g_linkReads = 0;
        g_recording = true;
        action();
        g_recording = false;
        return g_calls;
    }
};

// Each row compares the exact calls and then the link they lead to. The privacy mode is 0 without
// WEP, otherwise the library's algorithm plus one (0 gives 1, 1 gives 2), and the bits follow the
// default key's length. Automatic switching tries authentication 1, then 0, then 2, with a wait
// and a link read after the first two tries only.
TEST_F(ApplyProfileTest, CallSequenceAndWhereTheAdapterEnds) {
    constexpr std::uint16_t kInfra = kProfileInfrastructure;
    constexpr std::uint16_t kWep = kProfileWep;
    // The rows cover one difference each. The shared bit, for instance, gives authentication 1 on
    // an infrastructure network but 0 on an ad hoc one, and together with the automatic bit it
    // wins, so a single try is made.
    const struct {
        const char* name;
        std::string scenario;
        WirelessProfile profile;
        const char* applied; // the SSID asked for
        int algorithm;       // the library's default encryption algorithm
        bool associatedBefore;
        int changeScenarioAfterLinkRead; // 0: never
        std::string laterScenario;
        // Empty when nothing may be called at all, as for "orvoffice": SSIDs are matched with
        // case, so it does not find the "OrvOffice" profile.
        Calls calls;
        int state; // where the adapter ends: 1 associated, 2 ad hoc, 3 not associated
        const char* ssid;
        int auth;
    } rows[] = {
        {"open infrastructure", ScenarioFile("office.reg"), Profile("OrvOffice", kInfra),
         "OrvOffice", 0, false, 0, "",
         Seq({{"OV_Set802_1xStatus(0)", "OV_GetStatusLinkInfo()", "OV_SetNetworkType(1)"},
              kRadio,
              {"OV_SetPrivacy(0, 64)", "OV_SetAuthenticaionMode(0)", "OV_SetSSID(OrvOffice)"}}),
         1, "OrvOffice", 0},
        {"IEEE 802.1X on", ScenarioFile("office.reg"), Profile("OrvLab", kInfra | kProfile8021x),
         "OrvLab", 0, false, 0, "",
         Seq({{"OV_Set802_1xStatus(1)", "OV_GetStatusLinkInfo()", "OV_SetNetworkType(1)"},
              kRadio,
              {"OV_SetPrivacy(0, 64)", "OV_SetAuthenticaionMode(0)", "OV_SetSSID(OrvLab)"}}),
         1, "OrvLab", 0},
        {"WEP 64, shared key, two empty slots", ScenarioFile("office.reg"),
         Profile("OrvSecure", kWep | kProfileShared | kInfra, 0, {kKey64, {}, kOtherKey64, {}}),
         "OrvSecure", 0, false, 0, "",
         Seq({{"OV_Set802_1xStatus(0)", "OV_GetStatusLinkInfo()", "OV_SetNetworkType(1)"},
              kRadio,
              {"OV_GetDefaultEncryptionAlgorithm()", "OV_SetPrivacy(1, 64)",
               "OV_SetAuthenticaionMode(1)", "OV_SetDefaultKeyID(0)",
               "OV_SetWEPKey(0, 5, 0102030405)", "OV_SetWEPKey(1, 0, )",
               "OV_SetWEPKey(2, 5, AABBCCDDEE)", "OV_SetWEPKey(3, 0, )", "OV_SetSSID(OrvSecure)"}}),
         1, "OrvSecure", 1},
        {"WEP 128 from the default key, not key 1", ScenarioFile("office.reg"),
         Profile("OrvLegacy", kWep | kProfileShared | kInfra, 1, {kOtherKey64, kKey128}),
         "OrvLegacy", 0, false, 0, "",
         Seq({{"OV_Set802_1xStatus(0)", "OV_GetStatusLinkInfo()", "OV_SetNetworkType(1)"},
              kRadio,
              {"OV_GetDefaultEncryptionAlgorithm()", "OV_SetPrivacy(1, 128)",
               "OV_SetAuthenticaionMode(1)", "OV_SetDefaultKeyID(1)",
               "OV_SetWEPKey(0, 5, AABBCCDDEE)", "OV_SetWEPKey(1, 13, 101112131415161718191A1B1C)",
               "OV_SetWEPKey(2, 0, )", "OV_SetWEPKey(3, 0, )", "OV_SetSSID(OrvLegacy)"}}),
         1, "OrvLegacy", 1},
        {"WEP with TKIP as the library's algorithm", ScenarioFile("office.reg"),
         Profile("OrvSecure", kWep | kInfra, 0, {kKey64}), "OrvSecure", 1, false, 0, "",
         Seq({{"OV_Set802_1xStatus(0)", "OV_GetStatusLinkInfo()", "OV_SetNetworkType(1)"},
              kRadio,
              {"OV_GetDefaultEncryptionAlgorithm()", "OV_SetPrivacy(2, 64)",
               "OV_SetAuthenticaionMode(0)", "OV_SetDefaultKeyID(0)",
               "OV_SetWEPKey(0, 5, 0102030405)", "OV_SetWEPKey(1, 0, )", "OV_SetWEPKey(2, 0, )",
               "OV_SetWEPKey(3, 0, )", "OV_SetSSID(OrvSecure)"}}),
         3, "", 0},
        {"ad hoc with the shared bit: open authentication, channel re-asserted",
         ScenarioFile("adhoc.reg"), Profile("OrvPeersWEP", kWep | kProfileShared, 0, {kCellKey}),
         "OrvPeersWEP", 0, false, 0, "",
         Seq({{"OV_Set802_1xStatus(0)", "OV_GetStatusLinkInfo()", "OV_SetNetworkType(0)",
               "OV_GetChannel()", "OV_SetChannel(7)"},
              kRadio,
              {"OV_GetDefaultEncryptionAlgorithm()", "OV_SetPrivacy(1, 64)",
               "OV_SetAuthenticaionMode(0)", "OV_SetDefaultKeyID(0)",
               "OV_SetWEPKey(0, 5, 0A0B0C0D0E)", "OV_SetWEPKey(1, 0, )", "OV_SetWEPKey(2, 0, )",
               "OV_SetWEPKey(3, 0, )", "OV_SetSSID(OrvPeersWEP)"}}),
         2, "OrvPeersWEP", 0},
        {"already associated with the SSID: disassociates first", ScenarioFile("office.reg"),
         Profile("OrvOffice", kInfra), "OrvOffice", 0, true, 0, "",
         Seq({{"OV_Set802_1xStatus(0)", "OV_GetStatusLinkInfo()", "OV_Disassociate()",
               "OV_SetNetworkType(1)"},
              kRadio,
              {"OV_SetPrivacy(0, 64)", "OV_SetAuthenticaionMode(0)", "OV_SetSSID(OrvOffice)"}}),
         1, "OrvOffice", 0},
        {"automatic switching, first try: the network takes shared key", ScenarioFile("office.reg"),
         Profile("OrvSecure", kWep | kProfileAutoSwitch | kInfra, 0,
                 {kKey64, kKey64, kKey64, kKey64}),
         "OrvSecure", 0, false, 0, "",
         Seq({{"OV_Set802_1xStatus(0)", "OV_GetStatusLinkInfo()", "OV_SetNetworkType(1)"},
              kRadio,
              {"OV_GetDefaultEncryptionAlgorithm()", "OV_SetPrivacy(1, 64)",
               "OV_SetAuthenticaionMode(1)", "OV_SetDefaultKeyID(0)",
               "OV_SetWEPKey(0, 5, 0102030405)", "OV_SetWEPKey(1, 5, 0102030405)",
               "OV_SetWEPKey(2, 5, 0102030405)", "OV_SetWEPKey(3, 5, 0102030405)",
               "OV_SetSSID(OrvSecure)", "Sleep(1000)", "OV_GetStatusLinkInfo()"}}),
         1, "OrvSecure", 1},
        {"automatic switching, second try: the network takes only open",
         WepNetwork("OrvOpenWep", "Open"),
         Profile("OrvOpenWep", kWep | kProfileAutoSwitch | kInfra, 0, {kKey64}), "OrvOpenWep", 0,
         false, 0, "",
         Seq({{"OV_Set802_1xStatus(0)", "OV_GetStatusLinkInfo()", "OV_SetNetworkType(1)"},
              kRadio,
              {"OV_GetDefaultEncryptionAlgorithm()", "OV_SetPrivacy(1, 64)",
               "OV_SetAuthenticaionMode(1)", "OV_SetDefaultKeyID(0)",
               "OV_SetWEPKey(0, 5, 0102030405)", "OV_SetWEPKey(1, 0, )", "OV_SetWEPKey(2, 0, )",
               "OV_SetWEPKey(3, 0, )", "OV_SetSSID(OrvOpenWep)", "Sleep(1000)",
               "OV_GetStatusLinkInfo()", "OV_SetAuthenticaionMode(0)", "OV_SetSSID(OrvOpenWep)",
               "Sleep(1000)", "OV_GetStatusLinkInfo()"}}),
         1, "OrvOpenWep", 0},
        {"automatic switching, third try: the network comes into range after the second check",
         ScenarioFile("empty.reg"),
         Profile("OrvLate", kWep | kProfileAutoSwitch | kInfra, 0, {kKey64}), "OrvLate", 0, false,
         3, WepNetwork("OrvLate", "Open,Shared"),
         Seq({{"OV_Set802_1xStatus(0)", "OV_GetStatusLinkInfo()", "OV_SetNetworkType(1)"},
              kRadio,
              {"OV_GetDefaultEncryptionAlgorithm()", "OV_SetPrivacy(1, 64)",
               "OV_SetAuthenticaionMode(1)", "OV_SetDefaultKeyID(0)",
               "OV_SetWEPKey(0, 5, 0102030405)", "OV_SetWEPKey(1, 0, )", "OV_SetWEPKey(2, 0, )",
               "OV_SetWEPKey(3, 0, )", "OV_SetSSID(OrvLate)", "Sleep(1000)",
               "OV_GetStatusLinkInfo()", "OV_SetAuthenticaionMode(0)", "OV_SetSSID(OrvLate)",
               "Sleep(1000)", "OV_GetStatusLinkInfo()", "OV_SetAuthenticaionMode(2)",
               "OV_SetSSID(OrvLate)"}}),
         1, "OrvLate", 2},
        {"shared and automatic bits together: no switching", WepNetwork("OrvOpenWep", "Open"),
         Profile("OrvOpenWep", kWep | kProfileShared | kProfileAutoSwitch | kInfra, 0, {kKey64}),
         "OrvOpenWep", 0, false, 0, "",
         Seq({{"OV_Set802_1xStatus(0)", "OV_GetStatusLinkInfo()", "OV_SetNetworkType(1)"},
              kRadio,
              {"OV_GetDefaultEncryptionAlgorithm()", "OV_SetPrivacy(1, 64)",
               "OV_SetAuthenticaionMode(1)", "OV_SetDefaultKeyID(0)",
               "OV_SetWEPKey(0, 5, 0102030405)", "OV_SetWEPKey(1, 0, )", "OV_SetWEPKey(2, 0, )",
               "OV_SetWEPKey(3, 0, )", "OV_SetSSID(OrvOpenWep)"}}),
         3, "", 1},
        {"no profile with the SSID",
         ScenarioFile("office.reg"),
         Profile("OrvOffice", kInfra),
         "orvoffice",
         0,
         false,
         0,
         "",
         {},
         3,
         "",
         0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(orv::vadapter::loadScenarioText(row.scenario));
        // Every row starts from the same adapter state, since the fixture is set up once for the
        // whole table and the previous row would otherwise leave its link and settings behind.
        OV_Disassociate();
        OV_SetDefaultEncryptionAlgorithm(row.algorithm);
        // This is the channel the ad hoc row reads back and sets again, hence its
        // "OV_SetChannel(7)".
        OV_SetChannel(7);
        // Starts from a mode other than 0, so that the check for 0 after the apply proves that the
        // apply changed it.
        OV_SetPowerSaveMode(2);
        // The row without a matching profile expects 0 at the end, which is this value left
        // untouched.
        OV_SetAuthenticaionMode(0);
        // The wanted profile is second, so an apply that simply took the first entry would ask for
        // "Elsewhere" and fail.
        const WirelessProfile table[] = {Profile("Elsewhere", kInfra), row.profile};
        if (row.associatedBefore) {
            // Done outside Recorded(), so this first apply leaves no trace in the compared calls.
            // Waiting for the link matters: a join still in progress would not yet count as
            // associated when the second apply reads the state.
            ApplyProfile(table, row.profile.Ssid());
            ASSERT_EQ(SettledLink().ssid, row.profile.Ssid());
        }
        // Reads are counted from 1, so 0 never matches. With 3, the reads are the one before
        // connecting and the ones after each Sleep; the network appears after the third, just in
        // time for the last try with authentication 2.
        g_afterLinkRead = [&](int reads) {
            if (reads == row.changeScenarioAfterLinkRead) {
                // A failure here leaves only the lambda. The apply goes on, and the test is still
                // marked as failed.
                ASSERT_TRUE(orv::vadapter::loadScenarioText(row.laterScenario));
            }
        };

        const Calls calls = Recorded([&] { ApplyProfile(table, row.applied); });
        // The callback refers to the current row, so it is dropped before the loop moves on.
        g_afterLinkRead = nullptr;
        EXPECT_EQ(calls, row.calls);

        // Most sequences end with OV_SetSSID and no wait, so the join can still be running when
        // ApplyProfile returns.
        const Link link = SettledLink();
        EXPECT_EQ(link.state, row.state);
        EXPECT_EQ(link.ssid, row.ssid);
        EXPECT_EQ(AuthMode(), row.auth);
        // With no calls made the power mode is still the 2 set above, so this check would not
        // hold.
        if (!row.calls.empty()) {
            EXPECT_EQ(OV_GetPowerSaveMode(), 0); // applying always switches to CAM
        }
    }
}

TEST_F(ApplyProfileTest, JoiningAnyNetwork) {
    ASSERT_TRUE(orv::vadapter::loadScenarioText(ScenarioFile("office.reg")));
    // Starts from the opposite of what joining any network needs: WEP at 128 bits, shared key and
    // an ad hoc network. Each of the three has to be undone by a recorded call.
    OV_SetPrivacy(1, 128);
    OV_SetAuthenticaionMode(1);
    OV_SetNetworkType(0);
    ASSERT_EQ(OV_SetSSID("OrvPeers"), 1);
    const Calls calls = Recorded([] { ApplyAnyNetwork(); });
    // Unlike applying a profile, this disassociates without reading the link first and does not
    // touch the 802.1X status.
    EXPECT_EQ(calls,
              Seq({{"OV_Disassociate()", "OV_SetNetworkType(1)"},
                   kRadio,
                   {"OV_SetPrivacy(0, 64)", "OV_SetAuthenticaionMode(0)", "OV_SetSSID(ANY)"}}));
    const Link link = SettledLink();
    EXPECT_EQ(link.state, 1);
    EXPECT_EQ(link.ssid, "OrvOffice"); // the strongest open network
}

// Saving and loading must not disturb the adapter, so the path is the one thing asked for. The
// load relies on the save before it: it expects exactly the one profile just written.
TEST_F(ApplyProfileTest, LoadingAndSavingAskTheLibraryOnlyForTheDriverPath) {
    const WirelessProfile table[] = {Profile("OrvOffice", kProfileInfrastructure)};
    // The inner expectation checks the result of the save while the outer one checks the calls, so
    // one run covers both.
    EXPECT_EQ(Recorded([&] { EXPECT_TRUE(SaveProfiles(table)); }), Calls{"OV_GetDriverPath()"});
    WirelessProfile loaded[kProfileCapacity];
    EXPECT_EQ(Recorded([&] { EXPECT_EQ(LoadProfiles(loaded), 1); }), Calls{"OV_GetDriverPath()"});
}

} // namespace
