// The Status and Statistics pages' plain data: up time texts, rate rows, link
// rows, AP addresses, channel plans and their lines, the statistics restart
// rule, and one tick's reading of a scripted adapter library, including
// answers the adapter should never give.
#include "cfgutil/pages/adapter_library.h"
#include "cfgutil/pages/channel_plans.h"
#include "cfgutil/pages/statistics_counters.h"
#include "cfgutil/pages/status_report.h"
#include "orvlib/OrvLib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The input is in tenths of a second and is cut, not rounded: 35999 tenths are 3599 whole seconds,
// shown as 0:59:59. Hours are not wrapped into days.
TEST(StatusUpTime, HoursUnpaddedMinutesAndSecondsInTwoDigits) {
    struct Row {
        const char* name;
        std::uint32_t tenths;
        const char* text;
    };
    // The largest value is 429496729 seconds: 119304 hours leave 2329 seconds, which are 38
    // minutes and 49 seconds. The value 2^31 would turn negative in a signed 32-bit integer, so it
    // shows that the arithmetic stays unsigned.
    const Row rows[] = {
        {"zero", 0, "0:00:00"},
        {"under a second", 9, "0:00:00"},
        {"one hour", 36000, "1:00:00"},
        {"1:02:03", (3600 + 2 * 60 + 3) * 10, "1:02:03"},
        {"a minute short of an hour", 35999, "0:59:59"},
        {"past a day", (25 * 3600 + 10 * 60 + 5) * 10 + 7, "25:10:05"},
        {"the largest value", 0xFFFFFFFFu, "119304:38:49"},
        {"just past 2^31", 0x80000000u, "59652:19:24"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(UpTimeText(row.tenths), row.text) << row.name;
}

// In 802.11 a rate byte holds the rate in units of 500 kbit/s in its low seven bits, and bit 7
// marks it as basic. So 0x82 is 1 Mbps and basic, while 0x0B is 11 units, or 5.5 Mbps, and merely
// used.
TEST(StatusRates, BasicWhenBit7IsSetAndALaterByteOverridesAnEarlierOne) {
    using R = RateUse;
    struct Row {
        const char* name;
        std::array<std::uint8_t, 8> rates;
        // In the order 1, 2, 5.5 and 11 Mbps, whatever the order of the bytes.
        std::array<RateUse, 4> uses;
    };
    // Bytes are taken from first to last, so 0x82 in the first place followed by 0x02 in the last
    // leaves 1 Mbps as Used. A byte whose low bits match none of the four rates is passed over:
    // 0xFF leaves 127 and 0x80 leaves 0.
    const Row rows[] = {
        {"802.11b basic set",
         {0x82, 0x84, 0x0B, 0x16, 0, 0, 0, 0},
         {R::Basic, R::Basic, R::Used, R::Used}},
        {"all used", {0x02, 0x04, 0x0B, 0x16, 0, 0, 0, 0}, {R::Used, R::Used, R::Used, R::Used}},
        {"later used overrides basic",
         {0x82, 0x84, 0, 0, 0, 0, 0, 0x02},
         {R::Used, R::Basic, R::NotUsed, R::NotUsed}},
        {"later basic overrides used",
         {0x0B, 0, 0, 0, 0, 0, 0, 0x8B},
         {R::NotUsed, R::NotUsed, R::Basic, R::NotUsed}},
        {"only 11 Mbps",
         {0x96, 0, 0, 0, 0, 0, 0, 0},
         {R::NotUsed, R::NotUsed, R::NotUsed, R::Basic}},
        {"all zero", {}, {R::NotUsed, R::NotUsed, R::NotUsed, R::NotUsed}},
        {"all 0xFF",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {R::NotUsed, R::NotUsed, R::NotUsed, R::NotUsed}},
        {"bit 7 alone is no rate",
         {0x80, 0x80, 0, 0, 0, 0, 0, 0},
         {R::NotUsed, R::NotUsed, R::NotUsed, R::NotUsed}},
        {"802.11g rates are not rows",
         {0x8C, 0x12, 0x98, 0x24, 0xB0, 0x48, 0x60, 0x6C},
         {R::NotUsed, R::NotUsed, R::NotUsed, R::NotUsed}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(RateUses(row.rates), row.uses) << row.name;
    EXPECT_STREQ(RateUseText(RateUse::NotUsed), "Not Used");
    EXPECT_STREQ(RateUseText(RateUse::Used), "Used");
    EXPECT_STREQ(RateUseText(RateUse::Basic), "Basic");
}

// The media state decides only for state 2, where it separates a cell with a link from a station
// alone; state 1 counts as associated even without it. While the state is 0 the network type stays
// blank whatever the type says.
TEST(StatusLink, StateTypeAndMediaGiveTheRowsAndTheAssociatedMark) {
    struct Row {
        const char* name;
        int state;
        int type;
        bool media;
        const char* status;
        const char* networkType;
        bool associated;
    };
    // States outside 0 to 3 read as not associated, on both sides of the range. Types other than 0
    // and 1 give an empty text but do not change the status.
    const Row rows[] = {
        {"checking, infrastructure", 0, 1, true, "Checking status ...", "", false},
        {"checking, ad hoc", 0, 0, false, "Checking status ...", "", false},
        {"associated", 1, 1, false, "Associated", "Infrastructure", true},
        {"associated, type ad hoc", 1, 0, false, "Associated", "IBSS", true},
        {"ad hoc with a link", 2, 0, true, "Ad Hoc Mode", "IBSS", true},
        {"ad hoc alone", 2, 0, false, "Ad Hoc(No Link)", "IBSS", false},
        {"not associated", 3, 1, true, "Not Associated", "Infrastructure", false},
        {"a state beyond the list", 9, 1, true, "Not Associated", "Infrastructure", false},
        {"a negative state", -1, 0, true, "Not Associated", "IBSS", false},
        {"a type beyond the list", 1, 7, false, "Associated", "", true},
        {"a negative type", 3, -2, false, "Not Associated", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const LinkStatus link = LinkStatusOf(row.state, row.media);
        EXPECT_STREQ(link.text, row.status);
        EXPECT_EQ(link.associated, row.associated);
        EXPECT_STREQ(NetworkTypeText(row.state, row.type), row.networkType);
    }
}

// Each text has a fallback, so no number can index past a list: short headers say "Yes" for 1
// alone, and authentication and power saving use their last text for anything unlisted.
TEST(StatusSettings, EachValueAndWhatLiesOutsideTheListedValues) {
    EXPECT_STREQ(ShortHeadersText(1), "Yes");
    EXPECT_STREQ(ShortHeadersText(0), "No");
    EXPECT_STREQ(ShortHeadersText(2), "No");
    // Zero is the value that means enabled here, the reverse of the usual flag. Every other value
    // tested, negative included, reads as disabled.
    EXPECT_STREQ(WepStatusText(0), "Enabled");
    EXPECT_STREQ(WepStatusText(1), "Disabled");
    EXPECT_STREQ(WepStatusText(-1), "Disabled");
    EXPECT_STREQ(AuthenticationText(0), "Open");
    EXPECT_STREQ(AuthenticationText(1), "Shared");
    EXPECT_STREQ(AuthenticationText(2), "Auto Switch");
    EXPECT_STREQ(AuthenticationText(-7), "Auto Switch");
    EXPECT_STREQ(PowerSaveText(0), "CAM");
    EXPECT_STREQ(PowerSaveText(1), "Max Power Saving");
    EXPECT_STREQ(PowerSaveText(2), "Fast Power Saving");
    EXPECT_STREQ(PowerSaveText(99), "Fast Power Saving");
}

// The two addresses treat special values differently: a MAC of zeros is written out in full, while
// the IP is left blank when it is unknown or when all four bytes are 255.
TEST(StatusAccessPoint, MacUpperCaseWithColonsAndIpUnlessUnknownOrBroadcast) {
    EXPECT_EQ(ApMacText(std::array<std::uint8_t, 6>{0x02, 0x4f, 0x56, 0x00, 0xab, 0xff}),
              "02:4F:56:00:AB:FF");
    EXPECT_EQ(ApMacText(std::array<std::uint8_t, 6>{}), "00:00:00:00:00:00");
    struct Row {
        const char* name;
        bool known;
        std::array<std::uint8_t, 4> ip;
        const char* text;
    };
    // One byte other than 255 is enough for the address to be shown, and zeros are shown as well.
    // The high bytes would come out negative if they were handled as signed characters.
    const Row rows[] = {
        {"known", true, {192, 168, 10, 1}, "192.168.10.1"},
        {"unknown", false, {192, 168, 10, 1}, ""},
        {"broadcast", true, {255, 255, 255, 255}, ""},
        {"zero", true, {0, 0, 0, 0}, "0.0.0.0"},
        {"three bytes of 255", true, {255, 255, 255, 0}, "255.255.255.0"},
        {"high bytes", true, {255, 254, 200, 255}, "255.254.200.255"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ApIpText(row.known, row.ip), row.text) << row.name;
}

// Plans 0 to 6 have their own entries. From 7 upwards, and for every negative number tested, the
// last plan is used, so a bad answer from the adapter still gives a usable list.
TEST(ChannelPlans, NamesChannelsAndTheOutOfRangeRule) {
    struct Row {
        int plan;
        const char* name;
        std::vector<int> channels;
    };
    // The smallest int is written as a subtraction because 2147483648 by itself does not fit an
    // int. FCC and IC have the same channels and can be told apart by name only.
    const Row rows[] = {
        {0, "FCC", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {1, "IC", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {2, "ETSI", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {3, "Spain", {10, 11}},
        {4, "France", {10, 11, 12, 13}},
        {5, "MKK", {14}},
        {6, "MKK1", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        {7, "Israel", {4, 5, 6, 7, 8}},
        {8, "Israel", {4, 5, 6, 7, 8}},
        {-1, "Israel", {4, 5, 6, 7, 8}},
        {0x7FFFFFFF, "Israel", {4, 5, 6, 7, 8}},
        {-0x7FFFFFFF - 1, "Israel", {4, 5, 6, 7, 8}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.plan);
        const ChannelPlan& plan = ChannelPlanOf(row.plan);
        EXPECT_STREQ(plan.name, row.name);
        const std::span<const int> channels = plan.Channels();
        // A span has no comparison of its own, so its channels are copied into a vector first.
        EXPECT_EQ(std::vector<int>(channels.begin(), channels.end()), row.channels);
    }
}

// Channels 1 to 13 lie 5 MHz apart, at 2407 + 5 * channel: channel 6 gives 2437. Channel 14 stands
// outside that rule at 2484, where the formula would give 2477.
TEST(ChannelPlans, FrequenciesAndTheStatusText) {
    struct Row {
        int channel;
        const char* text;
    };
    const Row rows[] = {
        {1, "1 (2412 MHz)"},
        {6, "6 (2437 MHz)"},
        {11, "11 (2462 MHz)"},
        {13, "13 (2472 MHz)"},
        {14, "14 (2484 MHz)"},
        // No frequency is made up for a channel the band does not have.
        {0, "0"},
        {15, "15"},
        {-3, "-3"},
        {255, "255"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ChannelFrequencyText(row.channel), row.text) << row.channel;
}

// The number is padded to two places before the blank, so the brackets line up: "9  (" and "10 (".
// There is no blank before MHz here, unlike in the status text, so the two formats cannot share
// one string.
TEST(ChannelPlans, ListLinesLineUpWithTwoBlanksBelowChannel10) {
    struct Row {
        const char* name;
        int plan;
        std::vector<std::string> lines;
    };
    const Row rows[] = {
        {"FCC",
         0,
         {"1  (2412MHz)", "2  (2417MHz)", "3  (2422MHz)", "4  (2427MHz)", "5  (2432MHz)",
          "6  (2437MHz)", "7  (2442MHz)", "8  (2447MHz)", "9  (2452MHz)", "10 (2457MHz)",
          "11 (2462MHz)"}},
        {"Spain", 3, {"10 (2457MHz)", "11 (2462MHz)"}},
        {"MKK", 5, {"14 (2484MHz)"}},
        {"Israel",
         7,
         {"4  (2427MHz)", "5  (2432MHz)", "6  (2437MHz)", "7  (2442MHz)", "8  (2447MHz)"}},
        {"out of range",
         12,
         {"4  (2427MHz)", "5  (2432MHz)", "6  (2437MHz)", "7  (2442MHz)", "8  (2447MHz)"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ChannelListLines(ChannelPlanOf(row.plan)), row.lines) << row.name;
}

// Shown values are current minus baseline, for example 500 - 100 = 400. If even one counter is
// below its baseline, all of them show zero and the current values become the new baseline; there
// is never a mix of old and new counts.
TEST(StatisticsBaseline, CountsFromTheBaselineAndRestartsWhenAnyCounterFallsBelowIt) {
    struct Row {
        const char* name;
        StatisticsCounters baseline;
        StatisticsCounters current;
        StatisticsCounters shown;
        // The baseline is both input and output: it stays as it was while counting goes on and is
        // replaced only on a restart.
        StatisticsCounters baselineAfter;
    };
    const StatisticsCounters zero{};
    // Some counters are zero on purpose: equal to the baseline must not be taken for below it.
    const StatisticsCounters totals{500, 3, 40, 0, 0, 900, 950, 12, 1, 2, 3, 0};
    // In the row with one counter restarted, the ninth falls from 1 to 0 while others rise, and
    // that alone restarts everything. The row for the last counter shows that the comparison
    // reaches the end. A wrap from 0xFFFFFFF0 to 0x10 cannot be told from a restart and is treated
    // as one.
    const Row rows[] = {
        {"from start: the adapter's own totals", zero, totals, totals, zero},
        {"counting up",
         {100, 1, 10, 0, 0, 300, 310, 2, 0, 0, 0, 0},
         totals,
         {400, 2, 30, 0, 0, 600, 640, 10, 1, 2, 3, 0},
         {100, 1, 10, 0, 0, 300, 310, 2, 0, 0, 0, 0}},
        {"right after Reset", totals, totals, zero, totals},
        {"one counter restarted",
         totals,
         {600, 4, 41, 0, 0, 901, 951, 13, 0, 2, 3, 0},
         zero,
         {600, 4, 41, 0, 0, 901, 951, 13, 0, 2, 3, 0}},
        {"the last counter restarted",
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 5},
         {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 4},
         zero,
         {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 4}},
        {"a counter wrapped past 2^32",
         {0xFFFFFFF0u, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0x10, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         zero,
         {0x10, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"up to the largest value",
         zero,
         {0xFFFFFFFFu, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFFu},
         {0xFFFFFFFFu, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFFu},
         zero},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Works on a copy, because the call may rewrite the baseline and the rows are constant.
        StatisticsCounters baseline = row.baseline;
        EXPECT_EQ(CountSinceBaseline(row.current, baseline), row.shown);
        EXPECT_EQ(baseline, row.baselineAfter);
    }
    // The names are matched to the counters by position, so a few are checked at the start, in the
    // middle and at the end.
    EXPECT_STREQ(kStatisticsRowNames[0], "Tx OK");
    EXPECT_STREQ(kStatisticsRowNames[8], "Rx CRC Error(0-500)");
    EXPECT_STREQ(kStatisticsRowNames[11], "Rx ICV Error");
}

// A library that answers from a script and writes down what it was asked.
// It never reaches OrvLib.
class ScriptedLibrary : public AdapterLibrary {
public:
    // One entry for each query in the order asked, without its arguments. Tests compare the whole
    // list, so an extra or repeated query fails as well.
    std::vector<std::string> calls;

    // The bytes each text call writes, exactly (no terminator is added).
    std::vector<char> version = {'5', '.', '1', '0', '\0'};
    // In tenths of a second: 3723 whole seconds, shown as 1:02:03.
    std::uint32_t upTime = 37230;
    int preamble = 1;
    std::array<std::uint8_t, 8> rates{0x82, 0x84, 0x0B, 0x16, 0, 0, 0, 0};
    int wep = 0;
    int auth = 1;
    // Spain has channels 10 and 11, so the channel below belongs to the plan.
    int plan = 3;
    int channel = 11;
    std::vector<char> mac = {'0', '0', ':', '0', 'C', ':', '4', '1', ':',
                             '1', '2', ':', '3', '4', ':', '5', '6', '\0'};
    int state = 1;
    int type = 1;
    std::vector<char> ssid = {'O', 'f', 'f', 'i', 'c', 'e', '\0'};
    std::array<std::uint8_t, 6> bssid{0x02, 0x4F, 0x56, 0x00, 0x01, 0xAB};
    bool media = true;
    bool ipKnown = true;
    std::array<std::uint8_t, 4> ip{10, 0, 0, 254};
    int powerMode = 1;
    int strength = 77;
    int quality = 66;
    // Whether the library says that the settings are kept from this user. The other answers stay
    // as scripted, so a test can see that the reader does not show them.
    bool withheld = false;

    // Copies exactly as many bytes as the script holds, which lets a test leave out the
    // terminator. The script must therefore never be longer than the buffer the reader passes in.
    // The same holds for the MAC text and the SSID.
    bool GetStatusDriverInfo(char* out, std::uint32_t* tenths) override {
        calls.push_back("DriverInfo");
        std::memcpy(out, version.data(), version.size());
        *tenths = upTime;
        return true;
    }
    bool GetStatusPerformanceInfo(int* outPreamble, std::uint8_t* outRates) override {
        calls.push_back("PerformanceInfo");
        *outPreamble = preamble;
        std::memcpy(outRates, rates.data(), rates.size());
        return true;
    }
    bool GetStatusSecurityInfo(int* outWep, int* outAuth) override {
        calls.push_back("SecurityInfo");
        *outWep = wep;
        *outAuth = auth;
        return true;
    }
    bool GetStatusChannelInfo(int* outPlan, int* outChannel) override {
        calls.push_back("ChannelInfo");
        *outPlan = plan;
        *outChannel = channel;
        return true;
    }
    bool GetMacAddressString(char* out) override {
        calls.push_back("MacAddressString");
        std::memcpy(out, mac.data(), mac.size());
        return true;
    }
    bool GetStatusLinkInfo(int* outState, int* outType, char* outSsid,
                           std::uint8_t* outBssid) override {
        calls.push_back("LinkInfo");
        *outState = state;
        *outType = type;
        std::memcpy(outSsid, ssid.data(), ssid.size());
        std::memcpy(outBssid, bssid.data(), bssid.size());
        return true;
    }
    bool GetStatusMediaStatus() override {
        calls.push_back("MediaStatus");
        return media;
    }
    // Writes the address even when it then answers false, so a reader that ignored the result
    // would show an address that is not known.
    bool GetStatusAPIP(std::uint8_t* out) override {
        calls.push_back("APIP");
        std::memcpy(out, ip.data(), ip.size());
        return ipKnown;
    }
    int GetStatusPowerMode() override {
        calls.push_back("PowerMode");
        return powerMode;
    }
    bool GetStatusSignalInfo(int* outStrength, int* outQuality) override {
        calls.push_back("SignalInfo");
        *outStrength = strength;
        *outQuality = quality;
        return true;
    }
    // Not written to the call list, so the expected lists hold the same adapter queries whether
    // settings are withheld or not.
    bool IsSettingsWithheld() override { return withheld; }
};

// The queries common to every reading. The media state and the signal are missing because they
// depend on the link, so tests add them where they belong.
const std::vector<std::string> kTickCalls = {"DriverInfo",  "PerformanceInfo",  "SecurityInfo",
                                             "ChannelInfo", "MacAddressString", "LinkInfo",
                                             "APIP",        "PowerMode"};

// Takes its list by value, so the shared constant is left alone. The signal comes last because it
// is asked only once the link is known.
std::vector<std::string> withSignal(std::vector<std::string> calls) {
    calls.push_back("SignalInfo");
    return calls;
}

// Checks the scripted defaults all the way through to the texts, in row order. The expected array
// has one entry for each row, including the empty spacer between the channel and the link.
TEST(StatusTick, EveryRowFromOneReadingInThePagesOrder) {
    ScriptedLibrary library;
    const StatusReport report = ReadStatus(library);
    EXPECT_EQ(library.calls, withSignal(kTickCalls));
    const std::array<const char*, kStatusRowCount> expected = {
        "Orventa",
        "5.10",
        "Yes",
        "Enabled",
        "Shared",
        "Spain",
        "00:0C:41:12:34:56",
        "Basic",
        "Basic",
        "Used",
        "Used",
        "11 (2462 MHz)",
        "",
        "Associated",
        "Office",
        "Infrastructure",
        "Max Power Saving",
        "02:4F:56:00:01:AB",
        "10.0.0.254",
        "1:02:03",
    };
    // Prints the name of the row on a failure, since a bare index would be hard to place among the
    // rows.
    for (int row = 0; row < kStatusRowCount; ++row)
        EXPECT_EQ(report.values[static_cast<std::size_t>(row)],
                  expected[static_cast<std::size_t>(row)])
            << kStatusRows[static_cast<std::size_t>(row)].name;
    EXPECT_TRUE(report.associated);
    EXPECT_EQ(report.strength, 77);
    EXPECT_EQ(report.quality, 66);
}

// Asking the media state depends on the link state, and asking the signal depends on the
// association worked out from both. The row with state 1 and no media still asks for the signal.
TEST(StatusTick, TheMediaStateIsAskedOnlyForAnAdHocLinkAndTheSignalOnlyWhileAssociated) {
    struct Row {
        const char* name;
        int state;
        bool media;
        std::vector<std::string> calls;
        bool associated;
    };
    std::vector<std::string> adHoc = kTickCalls;
    // Position 6 is right after LinkInfo and before APIP: the reader has to know that the state is
    // 2 before it asks for the media.
    adHoc.insert(adHoc.begin() + 6, "MediaStatus");
    const Row rows[] = {
        {"checking", 0, true, kTickCalls, false},
        {"associated", 1, false, withSignal(kTickCalls), true},
        {"ad hoc with a link", 2, true, withSignal(adHoc), true},
        {"ad hoc alone", 2, false, adHoc, false},
        {"not associated", 3, true, kTickCalls, false},
        {"a state beyond the list", 42, true, kTickCalls, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new library for each row, so the call list starts empty.
        ScriptedLibrary library;
        library.state = row.state;
        library.media = row.media;
        const StatusReport report = ReadStatus(library);
        EXPECT_EQ(library.calls, row.calls);
        EXPECT_EQ(report.associated, row.associated);
        // The script would answer 77 and 66, so zeros here show that the values were not taken
        // from the library.
        if (!row.associated) {
            EXPECT_EQ(report.strength, 0);
            EXPECT_EQ(report.quality, 0);
        }
    }
}

// A user outside the members' group: the library's answers are defaults, so
// every row drawn from the settings or the link reads "Unknown", the driver
// version and the station's own address still show, and the graphs take no
// sample even when the answers say associated.
TEST(StatusTick, SettingsWithheldFromTheUserShowAsUnknown) {
    // The default script says associated, with media and signal, so the expectations below can
    // only hold if the withheld flag overrides it.
    ScriptedLibrary library;
    library.withheld = true;
    const StatusReport report = ReadStatus(library);
    EXPECT_TRUE(report.withheld);
    EXPECT_FALSE(report.associated);
    EXPECT_EQ(library.calls, kTickCalls); // the page's calls, and no signal
    for (int row = 0; row < kStatusRowCount; ++row) {
        const std::string& value = report.values[static_cast<std::size_t>(row)];
        switch (row) {
        case kStatusManufacturer:
            EXPECT_EQ(value, "Orventa");
            break;
        case kStatusDriverVersion:
            EXPECT_EQ(value, "5.10");
            break;
        case kStatusMacAddress:
            EXPECT_EQ(value, "00:0C:41:12:34:56");
            break;
        case kStatusSpacer:
            EXPECT_EQ(value, "");
            break;
        // Any row not named above must be hidden, so a row added later fails here until its case
        // is decided. The up time falls in this branch too, although it comes from the same query
        // as the driver version.
        default:
            EXPECT_EQ(value, "Unknown") << kStatusRows[static_cast<std::size_t>(row)].name;
        }
    }
    // Reads again through the same object, to show that the flag is asked anew for each reading.
    library.withheld = false;
    EXPECT_FALSE(ReadStatus(library).withheld);
}

// Fills the text buffers to the last byte and sets numbers outside their lists, all in one
// reading. Each text must end at the limit of its own buffer, not at the next zero that happens to
// be in memory.
TEST(StatusTick, BadAnswersShowAsTheRulesSayWithoutReadingPastABuffer) {
    ScriptedLibrary library;
    // 32 SSID bytes with no terminator, and the rest of the 100-byte buffer
    // filled too: only the 32 bytes are the SSID.
    library.ssid.assign(kSsidBufferSize, 'x');
    // The two letters tell the SSID from the filler: a single "x" in the result would mean that
    // the reader went past the 32 bytes.
    std::fill_n(library.ssid.begin(), kSsidMaxLength, 'S');
    // A version and a MAC text that fill their buffers without a terminator.
    library.version.assign(OV_VERSION_BUFFER, 'v');
    library.mac.assign(OV_MAC_TEXT_BUFFER, 'm');
    library.upTime = 0xFFFFFFFFu;
    library.rates.fill(0xFF);
    library.plan = 8;
    library.channel = 0;
    library.state = 5;
    library.type = 9;
    library.ipKnown = true;
    // Known, yet the broadcast address, so the row has to be blank because of the value and not
    // because of the answer.
    library.ip = {255, 255, 255, 255};
    library.powerMode = -4;
    library.wep = 3;
    library.auth = 3;
    library.preamble = -1;

    const StatusReport report = ReadStatus(library);
    EXPECT_EQ(report.values[kStatusSsid], std::string(kSsidMaxLength, 'S'));
    EXPECT_EQ(report.values[kStatusDriverVersion], std::string(OV_VERSION_BUFFER, 'v'));
    EXPECT_EQ(report.values[kStatusMacAddress], std::string(OV_MAC_TEXT_BUFFER, 'm'));
    EXPECT_EQ(report.values[kStatusUpTime], "119304:38:49");
    // Relies on the four rate rows being numbered one after the other, from 1 Mbps to 11 Mbps.
    for (int row = kStatusRate1; row <= kStatusRate11; ++row)
        EXPECT_EQ(report.values[static_cast<std::size_t>(row)], "Not Used");
    EXPECT_EQ(report.values[kStatusChannelSet], "Israel");
    // Channel 0 has no frequency, so the number stands alone without brackets.
    EXPECT_EQ(report.values[kStatusChannel], "0");
    EXPECT_EQ(report.values[kStatusLink], "Not Associated");
    EXPECT_EQ(report.values[kStatusNetworkType], "");
    EXPECT_EQ(report.values[kStatusApIp], "");
    EXPECT_EQ(report.values[kStatusPowerSave], "Fast Power Saving");
    EXPECT_EQ(report.values[kStatusWep], "Disabled");
    EXPECT_EQ(report.values[kStatusAuthentication], "Auto Switch");
    EXPECT_EQ(report.values[kStatusShortHeaders], "No");
    EXPECT_FALSE(report.associated);
}

// The counterpart of the full buffer: here a terminator comes early and what follows it must not
// be shown.
TEST(StatusTick, AnSsidShorterThanTheBufferEndsAtItsTerminator) {
    ScriptedLibrary library;
    library.ssid.assign(kSsidBufferSize, 'x');
    const char name[] = "Caf\xC3\xA9 net";
    // The size of the array includes its terminator, so the name is followed by a zero and then by
    // the filler. The two UTF-8 bytes of the accented letter must come through unchanged.
    std::memcpy(library.ssid.data(), name, sizeof name); // with its NUL
    EXPECT_EQ(ReadStatus(library).values[kStatusSsid], "Caf\xC3\xA9 net");
    // A lone terminator is an empty SSID. The script now writes a single byte and leaves the rest
    // of the reader's buffer alone.
    library.ssid.assign(1, '\0');
    EXPECT_EQ(ReadStatus(library).values[kStatusSsid], "");
}

// Picks rows by their constants rather than by number, so a name that moves away from its constant
// is noticed. The manufacturer's initial value is the same text that a reading shows in that row.
TEST(StatusRows, TwentyNamedRowsWithASpacer) {
    EXPECT_STREQ(kStatusRows[kStatusManufacturer].name, "Manufacturer");
    EXPECT_STREQ(kStatusRows[kStatusManufacturer].initialValue, "Orventa");
    EXPECT_STREQ(kStatusRows[kStatusRate5_5].name, "5.5 Mbps Data Rate");
    EXPECT_STREQ(kStatusRows[kStatusChannel].name, "Channel (Frequency)");
    EXPECT_STREQ(kStatusRows[kStatusSpacer].name, "");
    EXPECT_STREQ(kStatusRows[kStatusUpTime].name, "Up Time (hh:mm:ss)");
}

} // namespace
