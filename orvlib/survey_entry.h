// The 50-byte record of one surveyed network, the one description of it: what
// OrvLib's site survey writes (SiteSurveyEntry in OrvLib.h is its C view) and
// what the utility and the applet read back. Back to back: network type (0 ad
// hoc), SSID (32 bytes, NUL-terminated when shorter), BSSID (6), signal
// percent, channel, privacy (bit 0: WEP), eight 802.11 rate codes.
// Header-only: the library's callers read it without linking its insides.
#pragma once

#include "platform/foundation/byte_io.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace orv::survey {

inline constexpr std::size_t kRecordSize = 50;
inline constexpr std::size_t kSsidSize = 32;
inline constexpr std::size_t kBssidSize = 6;
inline constexpr std::size_t kRateCount = 8;
inline constexpr int kCapacity = 100; // records a survey may return

using Record = std::array<std::uint8_t, kRecordSize>;

struct Entry {
    std::uint8_t networkType = 0; // 0 ad hoc (IBSS), else infrastructure
    std::string ssid;             // at most 32 bytes, up to the first NUL
    std::array<std::uint8_t, kBssidSize> bssid{};
    std::uint8_t signal = 0; // percent
    std::uint8_t channel = 0;
    std::uint8_t privacy = 0; // lowest bit: WEP
    std::array<std::uint8_t, kRateCount> rates{};

    bool operator==(const Entry&) const = default;
};

// An SSID longer than its field keeps its first 32 bytes; a shorter one is
// padded with NULs, which also terminate it.
inline Record encode(const Entry& entry) {
    Record record{};
    std::array<std::uint8_t, kSsidSize> ssid{};
    std::copy_n(entry.ssid.begin(), std::min(entry.ssid.size(), kSsidSize), ssid.begin());
    FixedByteWriter out(record);
    out.u8(entry.networkType)
        .bytes(ssid)
        .bytes(entry.bssid)
        .u8(entry.signal)
        .u8(entry.channel)
        .u8(entry.privacy)
        .bytes(entry.rates);
    return record;
}

// The field need not hold a terminator: 32 bytes at most, up to the first NUL.
inline Entry decode(std::span<const std::uint8_t, kRecordSize> record) {
    ByteReader in(record);
    Entry entry;
    entry.networkType = in.u8();
    const auto ssid = in.bytes(kSsidSize);
    entry.ssid.assign(ssid.begin(), std::find(ssid.begin(), ssid.end(), std::uint8_t{0}));
    const auto bssid = in.bytes(kBssidSize);
    std::copy(bssid.begin(), bssid.end(), entry.bssid.begin());
    entry.signal = in.u8();
    entry.channel = in.u8();
    entry.privacy = in.u8();
    const auto rates = in.bytes(kRateCount);
    std::copy(rates.begin(), rates.end(), entry.rates.begin());
    return entry;
}

} // namespace orv::survey
