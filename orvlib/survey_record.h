// The 50-byte record of one surveyed network, as OrvLib hands it out:
// 0 network type, 1 SSID (32, NUL-terminated when shorter), 33 BSSID (6),
// 39 signal percent, 40 channel, 41 privacy, 42 rates (8).
#pragma once

#include "orvlib/scenario.h"

#include <array>
#include <cstdint>

namespace orv::vadapter {

inline constexpr std::size_t kSurveyRecordSize = 50;
using SurveyRecord = std::array<std::uint8_t, kSurveyRecordSize>;

SurveyRecord encodeSurveyRecord(const Network& network, int signal);

} // namespace orv::vadapter
