// What the Config page shows of a surveyed network (survey_record.h reads
// them): the rates text and the seven-line tooltip. Plain data, no widgets.
#pragma once

#include "cfgutil/profiles/survey_record.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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
