// What the Config page shows of a surveyed network: the rates text and the
// seven-line tooltip. The records themselves: survey_record_test.cpp.
#include "cfgutil/pages/survey_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using Rates = std::array<std::uint8_t, 8>;

// Bit 7 of a code marks a basic rate and the other bits count units of 0.5 Mb/s: 0x8B is basic, 11
// units, 5.5M. Basic rates come first with one "(Basic)" behind the last of them, and "; " appears
// only when both groups have entries.
TEST(SurveyRates, TextByTable) {
    struct Case {
        const char* name;
        Rates rates;
        const char* text;
    };
    // A zero byte is skipped, but 0x80, a basic mark without a rate, is listed as Unknown. Within
    // each group the order of the bytes is kept and duplicates stay.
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
    // The network's initializers run type, SSID, BSSID, signal, channel, privacy, rates. Lines are
    // joined by line breaks with none at the end, and an empty SSID or rate list still leaves its
    // label and the space behind it.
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
