// What the Config page shows of a site survey: the surveyed networks read
// from the adapter library's buffer of packed 50-byte records, the rates text
// and the seven-line tooltip of one network. Plain data, no widgets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The survey record of the adapter library: network type (0 ad hoc), SSID
// (32, NUL-terminated when shorter), BSSID (6), signal percent, channel,
// privacy (1 WEP) and eight 802.11 rate codes, back to back.
constexpr std::size_t kSurveyEntrySize = 50;
constexpr int kSurveyCapacity = 100; // records a survey may return
constexpr std::size_t kSurveySsidField = 32;

struct SurveyNetwork {
    std::uint8_t networkType = 0; // 0 ad hoc (IBSS), else infrastructure
    std::string ssid;             // at most 32 bytes, up to the first NUL
    std::array<std::uint8_t, 6> bssid{};
    std::uint8_t signal = 0; // percent
    std::uint8_t channel = 0;
    std::uint8_t privacy = 0; // lowest bit: WEP
    std::array<std::uint8_t, 8> rates{};
};

// One record from exactly 50 bytes, field by field.
SurveyNetwork DecodeSurveyEntry(std::span<const std::uint8_t, kSurveyEntrySize> record);

// The networks of a survey that reported `count` entries: the count is
// clamped to 0..100 and to the whole records the buffer holds.
std::vector<SurveyNetwork> ReadSurvey(std::span<const std::uint8_t> buffer, int count);

// The label of a rate code with bit 7 cleared: 2 "1M", 4 "2M", 11 "5.5M",
// 22 "11M", 44 "22M"; any other code "Unknown".
std::string_view RateLabel(std::uint8_t code);

// The basic rates (bit 7 set) with "(Basic)" appended, then "; " and the
// others, each list joined by ","; bytes of 0 are skipped. For 0x82, 0x84,
// 0x0B, 0x16: "1M,2M(Basic); 5.5M,11M".
std::string RatesText(std::span<const std::uint8_t, 8> rates);

// "01-23-45-67-89-AB".
std::string BssidText(std::span<const std::uint8_t, 6> bssid);

// The tooltip: seven lines, "Type= ", "Ssid= ", "Bssid= ", "Signal= %", "Channel= ",
// "Privacy= " and "Supported Rates= ", joined by line ends.
std::string SurveyTooltipText(const SurveyNetwork& network);
