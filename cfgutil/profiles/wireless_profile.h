// A wireless profile: one network's connection settings as the utility and
// the applet store them. The record is a fixed little-endian byte layout of
// 112 bytes; it is built and taken apart field by field, never by casting.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

constexpr std::size_t kWirelessProfileSize = 112;
constexpr std::size_t kProfileSsidMax = 32; // characters, without the terminator
constexpr int kProfileKeyCount = 4;
constexpr std::size_t kProfileKeySlot = 16;

// Flag bits of WirelessProfile::flags.
constexpr std::uint16_t kProfileWep = 1u << 0;           // data encryption on
constexpr std::uint16_t kProfileShared = 1u << 1;        // auth bits value 2
constexpr std::uint16_t kProfileAutoSwitch = 1u << 2;    // auth bits value 4
constexpr std::uint16_t kProfileAuthBits = kProfileShared | kProfileAutoSwitch;
constexpr std::uint16_t kProfileInfrastructure = 1u << 3; // clear: ad hoc
constexpr std::uint16_t kProfile8021x = 1u << 4;
constexpr std::uint16_t kProfileDefault = 1u << 9; // the profile last chosen

struct WirelessProfile {
    char ssid[33] = {};               // offset 0, NUL-terminated, at most 32 characters
    std::uint8_t filler[3] = {};      // offset 33, zero in new profiles
    std::uint16_t flags = 0;          // offset 36
    std::uint16_t defaultKeyIndex = 0; // offset 38, 0 to 3 for keys 1 to 4
    std::uint16_t keyLength[kProfileKeyCount] = {}; // offset 40: 0, 5 or 13
    std::uint8_t key[kProfileKeyCount][kProfileKeySlot] = {}; // offset 48

    // The SSID bytes up to the terminator, at most 32 of them (a field
    // without a terminator in its first 32 bytes gives those 32).
    std::string_view Ssid() const;
    // Copies at most 32 bytes of `ssid` and terminates; the rest of the field is zeroed.
    void SetSsid(std::string_view ssid);
    // Puts `key` (1 to 16 bytes) into all four slots, each cleared first,
    // with its length; false, and nothing changed, for an empty or longer key.
    bool SetKeyInAllSlots(std::span<const std::uint8_t> key);
    // Zeroes the key slots and lengths in a way the compiler cannot drop.
    void WipeKeys();
};

// The 112 bytes of a profile, field by field.
std::array<std::uint8_t, kWirelessProfileSize> EncodeProfile(const WirelessProfile& profile);
// A profile from exactly 112 bytes. The SSID field is taken as stored; a field
// without a terminator is read as its 32 first bytes.
WirelessProfile DecodeProfile(std::span<const std::uint8_t, kWirelessProfileSize> bytes);
