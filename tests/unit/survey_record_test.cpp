// The site survey's records as the utility and the applet read them: fields
// at their offsets, the library's own table read through its bytes, counts
// clamped, an SSID without a terminator read to its 32 bytes; whether a
// network needs a key, and the profile it starts from.
#include "cfgutil/profiles/survey_record.h"

#include "orvlib/OrvLib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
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

// A record as the library writes it into its table.
SiteSurveyEntry entry(std::uint8_t type, std::string_view ssid, std::uint8_t privacy) {
    SiteSurveyEntry e;
    std::memset(&e, 0xEE, sizeof e); // what the test does not set is noise
    e.networkType = type;
    std::memset(e.ssid, 0, sizeof e.ssid);
    std::memcpy(e.ssid, ssid.data(), std::min(ssid.size(), sizeof e.ssid));
    e.privacy = privacy;
    return e;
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

// The utility and the applet hand over the library's table as its bytes.
TEST(SurveyRecords, TheLibrarysTableIsReadThroughItsBytes) {
    std::array<SiteSurveyEntry, 4> table = {entry(0, "AdHocLab", 1), entry(1, "Office", 0),
                                            entry(1, std::string(32, 'S'), 3), entry(7, "Odd", 2)};
    table[0].bssid[5] = 0xAB;
    table[0].signal = 40;
    table[0].channel = 11;
    table[0].rates[0] = 0x16;
    const std::vector<SurveyNetwork> networks = ReadSurvey(std::as_bytes(std::span(table)), 4);
    ASSERT_EQ(networks.size(), 4u);
    EXPECT_EQ(networks[0].networkType, 0);
    EXPECT_EQ(networks[0].ssid, "AdHocLab");
    EXPECT_EQ(networks[0].bssid[5], 0xAB);
    EXPECT_EQ(networks[0].signal, 40);
    EXPECT_EQ(networks[0].channel, 11);
    EXPECT_EQ(networks[0].privacy, 1);
    EXPECT_EQ(networks[0].rates[0], 0x16);
    EXPECT_EQ(networks[1].networkType, 1);
    EXPECT_EQ(networks[1].ssid, "Office");
    EXPECT_EQ(networks[2].ssid, std::string(32, 'S')) << "a full field has no terminator";
    EXPECT_EQ(networks[3].networkType, 7) << "the type byte as reported";
    EXPECT_EQ(networks[3].privacy, 2);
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

// What the library writes is what the utility and the applet read: one
// description of the record serves both.
TEST(SurveyRecords, WhatTheLibraryWritesReadsBackFieldForField) {
    const struct {
        const char* name;
        std::string ssid;
        std::string readBack;
    } cases[] = {
        {"short", "Office", "Office"},
        {"empty", "", ""},
        {"a full field", std::string(32, 'S'), std::string(32, 'S')},
        {"longer than the field", std::string(32, 'L') + "tail", std::string(32, 'L')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SurveyNetwork written;
        written.networkType = 1;
        written.ssid = c.ssid;
        written.bssid = {0x02, 0x4F, 0x56, 0xAA, 0xBB, 0xCC};
        written.signal = 64;
        written.channel = 11;
        written.privacy = 1;
        written.rates = Rates{0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24};
        const orv::survey::Record bytes = orv::survey::encode(written);
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                  record(1, c.readBack, written.bssid, 64, 11, 1, written.rates));
        SurveyNetwork expected = written;
        expected.ssid = c.readBack;
        EXPECT_TRUE(DecodeSurveyEntry(bytes) == expected) << "every field read back";
    }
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
            ReadSurvey(std::as_bytes(std::span(buffer).first(c.bufferBytes)), c.count);
        ASSERT_EQ(networks.size(), c.expected);
        for (std::size_t i = 0; i < networks.size(); ++i)
            EXPECT_EQ(networks[i].ssid, "Net" + std::to_string(i));
    }
}

// WEP is bit 0 of the privacy byte, infrastructure bit 0 of the type.
TEST(SurveyProfiles, KeyAndProfileByTable) {
    struct Case {
        const char* name;
        std::uint8_t type;
        std::uint8_t privacy;
        bool needsKey;
        std::uint16_t flags;
    };
    const Case cases[] = {
        {"open access point", 1, 0, false, kProfileInfrastructure},
        {"WEP access point", 1, 1, true, kProfileInfrastructure | kProfileWep},
        {"WEP ad hoc", 0, 1, true, kProfileWep},
        {"open ad hoc", 0, 0, false, 0},
        {"privacy 3 is WEP", 1, 3, true, kProfileInfrastructure | kProfileWep},
        {"privacy 2 is not", 1, 2, false, kProfileInfrastructure},
        {"type 7 is infrastructure", 7, 0, false, kProfileInfrastructure},
        {"type 2 is ad hoc", 2, 0xFF, true, kProfileWep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SurveyNetwork network;
        network.networkType = c.type;
        network.ssid = "Net";
        network.bssid = {1, 2, 3, 4, 5, 6};
        network.signal = 80;
        network.channel = 6;
        network.privacy = c.privacy;
        network.rates = {0x82, 0x84};
        EXPECT_EQ(NeedsWepKey(network), c.needsKey);

        WirelessProfile expected; // every other byte zero
        expected.SetSsid("Net");
        expected.flags = c.flags;
        const auto made = EncodeProfile(ProfileForNetwork(network));
        EXPECT_EQ(made, EncodeProfile(expected));
    }
}

} // namespace
