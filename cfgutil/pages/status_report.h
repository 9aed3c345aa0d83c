// What the Status page shows: its twenty rows, the rules that turn the
// adapter's answers into their texts, and one tick's reading of the adapter in
// the order the page makes its calls. Plain data: the list and the level
// graphs only show a StatusReport (cfgutil/pages/status_page.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

class AdapterLibrary;

enum StatusRowIndex : int {
    kStatusManufacturer,
    kStatusDriverVersion,
    kStatusShortHeaders,
    kStatusWep,
    kStatusAuthentication,
    kStatusChannelSet,
    kStatusMacAddress,
    kStatusRate1,
    kStatusRate2,
    kStatusRate5_5,
    kStatusRate11,
    kStatusChannel,
    kStatusSpacer,
    kStatusLink,
    kStatusSsid,
    kStatusNetworkType,
    kStatusPowerSave,
    kStatusApMac,
    kStatusApIp,
    kStatusUpTime,
    kStatusRowCount
};

// A row's name (empty for the spacer) and the value it shows before the first tick.
struct StatusRow {
    const char* name;
    const char* initialValue;
};
extern const std::array<StatusRow, kStatusRowCount> kStatusRows;

// Tenths of a second as hours:mm:ss, hours unpadded: 1:02:03.
std::string UpTimeText(std::uint32_t tenths);

// How the adapter uses one of the four 802.11b rates.
enum class RateUse { NotUsed, Used, Basic };
// The rate codes (500 kb/s units) of the 1, 2, 5.5 and 11 Mbps rows.
inline constexpr std::array<int, 4> kRateRowCodes = {2, 4, 11, 22};
// Each byte's code is the byte without bit 7, basic when bit 7 is set; a later
// byte with the same code overrides an earlier one.
std::array<RateUse, 4> RateUses(std::span<const std::uint8_t, 8> rates);
const char* RateUseText(RateUse use);

const char* ShortHeadersText(int preamble); // "Yes" for 1
const char* WepStatusText(int wep);         // "Enabled" for 0
const char* AuthenticationText(int auth);
const char* PowerSaveText(int mode);

struct LinkStatus {
    const char* text;
    bool associated; // the graphs take samples
};
// `mediaConnected` counts only for state 2 (ad hoc).
LinkStatus LinkStatusOf(int state, bool mediaConnected);
// Empty while the adapter is still checking (state 0), whatever the type.
const char* NetworkTypeText(int state, int type);

// "00:0C:41:12:34:56".
std::string ApMacText(std::span<const std::uint8_t, 6> address);
// "%d.%d.%d.%d", or empty when the address is unknown or 255.255.255.255.
std::string ApIpText(bool known, std::span<const std::uint8_t, 4> address);

// The text at the start of a buffer the library filled: up to its first NUL,
// and never more than `limit` bytes whether or not a NUL comes.
std::string BoundedText(std::span<const char> buffer, std::size_t limit);

// An SSID is at most 32 bytes; the rest of the library's 100-byte buffer is not part of it.
inline constexpr std::size_t kSsidBufferSize = 100;
inline constexpr std::size_t kSsidMaxLength = 32;

// One tick: every row's value, whether the link counts as associated, and the
// signal read for the graphs when it does.
struct StatusReport {
    std::array<std::string, kStatusRowCount> values;
    // The adapter's settings and state are not this user's to read: the rows
    // drawn from them read "Unknown" (the driver version and MAC address are
    // still known), and the link never counts as associated.
    bool withheld = false;
    bool associated = false;
    int strength = 0;
    int quality = 0;
};

// Reads the adapter for one tick, calling the library in the page's order:
// driver, performance, security, channel, MAC address, link (and the media
// state for an ad hoc link), AP address, power mode, and the signal only while
// associated (never while the settings are withheld).
StatusReport ReadStatus(AdapterLibrary& library);
