/*
 * Labels the counter rows and turns raw adapter totals into the differences those rows show,
 * moving the caller's baseline forward when a total has dropped below it.
 */
#include "cfgutil/pages/statistics_counters.h"

#include <algorithm>
#include <functional>

const std::array<const char*, kStatisticsCount> kStatisticsRowNames = {
    "Tx OK",
    "Tx Error",
    "Tx Retry",
    "Tx Beacon OK",
    "Tx Beacon Error",
    "Rx OK",
    "Rx Packet Count",
    "Rx Retry",
    "Rx CRC Error(0-500)",
    "Rx CRC Error(500-1000)",
    "Rx CRC Error(>1000)",
    "Rx ICV Error",
};

StatisticsCounters CountSinceBaseline(const StatisticsCounters& current,
                                      StatisticsCounters& baseline) {
    const bool restarted =
        !std::equal(current.begin(), current.end(), baseline.begin(), std::greater_equal<>());
    // Without this the unsigned subtraction would wrap: a counter at 5 against a baseline of 100
    // would show 4294967201.
    if (restarted)
        baseline = current;
    StatisticsCounters shown{};
    std::transform(current.begin(), current.end(), baseline.begin(), shown.begin(),
                   std::minus<std::uint32_t>());
    return shown;
}
