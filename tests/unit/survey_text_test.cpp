// What the Config page makes of a site survey: records read field by field
// from the library's buffer (counts clamped, an SSID without a terminator
// read to its 32 bytes), the rates text and the seven-line tooltip.
#include "cfgutil/pages/survey_text.h"

#include "orvlib/OrvLib.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Rates = std::array<std::uint8_t, 8>;

// One record as the library lays it out, built byte by byte.
std::vector<std::uint8_t> record(std::uint8_t type, const std::string& ssid,
                                 std::array<std::uint8_t, 6> bssid, std::uint8_t signal,
                                 std::uint8_t channel, std::uint8_t privacy, Rates rates) {
    std::vector<std::uint8_t> bytes;
    bytes.push_back(type);
    for (std::size_t i = 0; i < kSurveySsidField; ++i)
        bytes.push_back(i < ssid.size() ? static_cast<std::uint8_t>(ssid[i]) : 0);
    bytes.insert(bytes.end(), bssid.begin(), bssid.end());
    bytes.push_back(signal);
    bytes.push_back(channel);
    bytes.push_back(privacy);
    bytes.insert(bytes.end(), rates.begin(), rates.end());
    return bytes;
}

// A full buffer of the library's size whose record i is network "Net<i>".
std::vector<std::uint8_t> fullBuffer() {
    std::vector<std::uint8_t> buffer;
    for (int i = 0; i < OV_SURVEY_CAPACITY; ++i) {
        const auto one = record(1, "Net" + std::to_string(i), {0, 0, 0, 0, 0, std::uint8_t(i)}, 50,
                                6, 0, Rates{0x82});
        buffer.insert(buffer.end(), one.begin(), one.end());
    }
    return buffer;
}

TEST(SurveyRecords, FieldsAreReadAtTheirOffsets) {
    const auto bytes = record(1, "OrvSecure", {0x02, 0x4F, 0x56, 0x00, 0x02, 0x01}, 71, 6, 1,
                              Rates{0x82, 0x84, 0x8B, 0x96});
    ASSERT_EQ(bytes.size(), kSurveyEntrySize);
    const SurveyNetwork network = DecodeSurveyEntry(std::span(bytes).first<kSurveyEntrySize>());
    EXPECT_EQ(network.networkType, 1);
    EXPECT_EQ(network.ssid, "OrvSecure");
    EXPECT_EQ(network.bssid, (std::array<std::uint8_t, 6>{0x02, 0x4F, 0x56, 0x00, 0x02, 0x01}));
    EXPECT_EQ(network.signal, 71);
    EXPECT_EQ(network.channel, 6);
    EXPECT_EQ(network.privacy, 1);
    EXPECT_EQ(network.rates, (Rates{0x82, 0x84, 0x8B, 0x96, 0, 0, 0, 0}));
}

TEST(SurveyRecords, TheLibraryRecordIsTheSameLayout) {
    SiteSurveyEntry entry{};
    entry.networkType = 0;
    std::memcpy(entry.ssid, "Cafe", 4);
    entry.bssid[5] = 0xAB;
    entry.signal = 40;
    entry.channel = 11;
    entry.privacy = 0;
    entry.rates[0] = 0x16;
    std::array<std::uint8_t, sizeof entry> bytes{};
    std::memcpy(bytes.data(), &entry, sizeof entry);
    const SurveyNetwork network = DecodeSurveyEntry(bytes);
    EXPECT_EQ(network.ssid, "Cafe");
    EXPECT_EQ(network.bssid[5], 0xAB);
    EXPECT_EQ(network.signal, 40);
    EXPECT_EQ(network.channel, 11);
    EXPECT_EQ(network.rates[0], 0x16);
}

TEST(SurveyRecords, AnSsidOf32BytesWithoutATerminatorStopsAtItsField) {
    const std::string ssid32(32, 'S');
    // The BSSID right behind the field is not text: it must not join the SSID.
    const auto bytes = record(1, ssid32, {'X', 'Y', 'Z', 'X', 'Y', 'Z'}, 10, 1, 0, Rates{});
    const SurveyNetwork network = DecodeSurveyEntry(std::span(bytes).first<kSurveyEntrySize>());
    EXPECT_EQ(network.ssid, ssid32);
    EXPECT_EQ(network.bssid[0], 'X');

    // Bytes after a terminator inside the field are not part of the SSID.
    auto embedded = record(1, "ab", {}, 10, 1, 0, Rates{});
    embedded[1 + 3] = 'z';
    EXPECT_EQ(DecodeSurveyEntry(std::span(embedded).first<kSurveyEntrySize>()).ssid, "ab");
}

TEST(SurveyRecords, TheCountIsClampedToTheCapacityAndTheBuffer) {
    const std::vector<std::uint8_t> buffer = fullBuffer();
    constexpr std::size_t kRecord = kSurveyEntrySize;
    struct Case {
        const char* name;
        int count;
        std::size_t bufferBytes;
        std::size_t expected;
    };
    const Case cases[] = {
        {"nothing found", 0, 100 * kRecord, 0},
        {"negative", -3, 100 * kRecord, 0},
        {"three", 3, 100 * kRecord, 3},
        {"all", 100, 100 * kRecord, 100},
        {"more than the capacity", 101, 100 * kRecord, 100},
        {"far more", 100000, 100 * kRecord, 100},
        {"more than the buffer holds", 50, 7 * kRecord, 7},
        {"a part record is not read", 3, 2 * kRecord + 20, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<SurveyNetwork> networks =
            ReadSurvey(std::span(buffer).first(c.bufferBytes), c.count);
        ASSERT_EQ(networks.size(), c.expected);
        for (std::size_t i = 0; i < networks.size(); ++i)
            EXPECT_EQ(networks[i].ssid, "Net" + std::to_string(i));
    }
}

TEST(SurveyRates, TextByTable) {
    struct Case {
        const char* name;
        Rates rates;
        const char* text;
    };
    const Case cases[] = {
        {"802.11b with basic 1 and 2", {0x82, 0x84, 0x0B, 0x16}, "1M,2M(Basic); 5.5M,11M"},
        {"all basic", {0x82, 0x84, 0x8B, 0x96}, "1M,2M,5.5M,11M(Basic)"},
        {"none basic", {0x02, 0x04, 0x0B, 0x16}, "1M,2M,5.5M,11M"},
        {"empty", {}, ""},
        {"zeros are skipped anywhere", {0, 0x82, 0, 0x16, 0, 0, 0, 0x84}, "1M,2M(Basic); 11M"},
        {"byte order kept", {0x16, 0x96, 0x02, 0x82}, "11M,1M(Basic); 11M,1M"},
        {"22 Mb/s", {0x2C}, "22M"},
        {"unknown codes", {0x6C, 0x8C, 0x80}, "Unknown,Unknown(Basic); Unknown"},
        {"eight rates",
         {0x82, 0x84, 0x8B, 0x96, 0x02, 0x04, 0x0B, 0x16},
         "1M,2M,5.5M,11M(Basic); 1M,2M,5.5M,11M"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RatesText(c.rates), c.text) << c.name;
}

TEST(SurveyTooltip, SevenLinesByTable) {
    struct Case {
        const char* name;
        SurveyNetwork network;
        const char* text;
    };
    const Case cases[] = {
        {"infrastructure with WEP",
         {1, "OrvSecure", {0x02, 0x4F, 0x56, 0x00, 0x02, 0x01}, 71, 6, 1, {0x82, 0x84, 0x8B, 0x96}},
         "Type= Infrastructure\nSsid= OrvSecure\nBssid= 02-4F-56-00-02-01\nSignal= 71%\n"
         "Channel= 6\nPrivacy= Yes\nSupported Rates= 1M,2M,5.5M,11M(Basic)"},
        {"ad hoc, open",
         {0, "Cafe", {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}, 5, 11, 0, {0x82, 0x84, 0x0B, 0x16}},
         "Type= IBSS\nSsid= Cafe\nBssid= AA-BB-CC-DD-EE-FF\nSignal= 5%\nChannel= 11\n"
         "Privacy= No\nSupported Rates= 1M,2M(Basic); 5.5M,11M"},
        {"any type byte but 0 is infrastructure; no rates, empty SSID",
         {7, "", {}, 100, 14, 0, {}},
         "Type= Infrastructure\nSsid= \nBssid= 00-00-00-00-00-00\nSignal= 100%\nChannel= 14\n"
         "Privacy= No\nSupported Rates= "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SurveyTooltipText(c.network), c.text) << c.name;
}

} // namespace
