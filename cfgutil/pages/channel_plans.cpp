/*
 * Looks up channel plans by number and turns channel numbers into frequencies and display text.
 * Both text forms use the same frequency function but treat a channel without a frequency
 * differently.
 */
#include "cfgutil/pages/channel_plans.h"

#include <cstdio>

namespace {

// The index is the plan number, so the order must stay. Unused places in each array are 0 and lie
// beyond `count`.
constexpr ChannelPlan kChannelPlans[kChannelPlanCount] = {
    {"FCC", 11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    {"IC", 11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    {"ETSI", 13, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
    {"Spain", 2, {10, 11}},
    {"France", 4, {10, 11, 12, 13}},
    {"MKK", 1, {14}},
    {"MKK1", 14, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
    {"Israel", 5, {4, 5, 6, 7, 8}},
};

} // namespace

int NormalizedChannelPlan(int plan) {
    return plan >= 0 && plan < kChannelPlanCount ? plan : kChannelPlanCount - 1;
}

const ChannelPlan& ChannelPlanOf(int plan) {
    return kChannelPlans[NormalizedChannelPlan(plan)];
}

std::optional<int> ChannelFrequencyMHz(int channel) {
    if (channel >= 1 && channel <= 13)
        return 2407 + 5 * channel;
    // Channel 14 is off the 5 MHz grid: the formula would give 2477.
    if (channel == 14)
        return 2484;
    return std::nullopt;
}

std::string ChannelFrequencyText(int channel) {
    char text[40];
    if (const auto frequency = ChannelFrequencyMHz(channel))
        std::snprintf(text, sizeof text, "%d (%d MHz)", channel, *frequency);
    else
        std::snprintf(text, sizeof text, "%d", channel);
    return text;
}

std::string ChannelListLine(int channel) {
    char text[40];
    // A channel without a frequency would print as 0MHz; the plans above hold only channels 1 to
    // 14.
    const int frequency = ChannelFrequencyMHz(channel).value_or(0);
    std::snprintf(text, sizeof text, channel < 10 ? "%d  (%dMHz)" : "%d (%dMHz)", channel,
                  frequency);
    return text;
}

std::vector<std::string> ChannelListLines(const ChannelPlan& plan) {
    std::vector<std::string> lines;
    for (const int channel : plan.Channels())
        lines.push_back(ChannelListLine(channel));
    return lines;
}
