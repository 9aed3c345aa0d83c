// The Statistics page's counters: the twelve rows, and the baseline rule that
// counts them from the utility's start or the last "Reset". Plain data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kStatisticsCount = 12;
using StatisticsCounters = std::array<std::uint32_t, kStatisticsCount>;

// Row names in the order the adapter fills its counters.
extern const std::array<const char*, kStatisticsCount> kStatisticsRowNames;

// What the rows show for the adapter's `current` counters: each minus its
// baseline. When any counter is below its baseline, the adapter's counters
// restarted (or one wrapped): the baseline takes all twelve current values and
// every row starts again from 0.
StatisticsCounters CountSinceBaseline(const StatisticsCounters& current,
                                      StatisticsCounters& baseline);
