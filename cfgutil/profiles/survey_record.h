// The networks of a site survey as the adapter library reports them: packed
// 50-byte records read field by field, bounded by the count the survey gave
// and by the bytes there are; and what the utility and the applet make of one
// network (whether it asks for a WEP key, the profile it starts from).
#pragma once

#include "cfgutil/profiles/wireless_profile.h"
#include "orvlib/survey_entry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The survey record of the adapter library, as orvlib/survey_entry.h lays it out.
constexpr std::size_t kSurveyEntrySize = orv::survey::kRecordSize;
constexpr int kSurveyCapacity = orv::survey::kCapacity; // records a survey may return
constexpr std::size_t kSurveySsidField = orv::survey::kSsidSize;

using SurveyNetwork = orv::survey::Entry;

// One record from exactly 50 bytes, field by field.
SurveyNetwork DecodeSurveyEntry(std::span<const std::uint8_t, kSurveyEntrySize> record);

// The networks of a survey that reported `count` entries, from the bytes of
// the library's table (std::as_bytes of it): the count is clamped to 0..100
// and to the whole records the bytes hold.
std::vector<SurveyNetwork> ReadSurvey(std::span<const std::byte> buffer, int count);

// A whole site survey through the adapter library, decoded: it blocks for
// the scan (seconds), so it is a worker's job; the table the library fills
// is the calling thread's own.
std::vector<SurveyNetwork> SurveyNetworks();

// The network asks for a WEP key: bit 0 of its privacy byte.
bool NeedsWepKey(const SurveyNetwork& network);

// The profile a surveyed network starts from: its SSID, WEP when it needs a
// key, infrastructure from bit 0 of its type; every other byte zero.
WirelessProfile ProfileForNetwork(const SurveyNetwork& network);
