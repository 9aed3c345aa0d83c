// The adapter's channel plans (the regulatory domains it reports by number),
// the centre frequency of a channel, and the texts the status list and the
// Advanced page show for channels. Plain data: no widgets.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct ChannelPlan {
    const char* name;
    int count;                    // channels in use, 1 to 14
    std::array<int, 14> channels; // ascending; the first `count` are the plan's

    std::span<const int> Channels() const {
        return std::span<const int>(channels).first(static_cast<std::size_t>(count));
    }
};

inline constexpr int kChannelPlanCount = 8;

// The plan the adapter reports by number; a number outside 0 to 7 counts as 7.
int NormalizedChannelPlan(int plan);
const ChannelPlan& ChannelPlanOf(int plan);

// 2407 + 5 x c MHz for channels 1 to 13, 2484 MHz for 14; nothing for any other.
std::optional<int> ChannelFrequencyMHz(int channel);

// The status list's "Channel (Frequency)": "6 (2437 MHz)". A channel without a
// frequency (0 while the adapter has no link) shows its number alone rather
// than a made-up frequency.
std::string ChannelFrequencyText(int channel);

// One line of the Advanced page's channel list: "6  (2437MHz)" below 10 and
// "11 (2462MHz)" from 10, so that the columns line up.
std::string ChannelListLine(int channel);
std::vector<std::string> ChannelListLines(const ChannelPlan& plan);
