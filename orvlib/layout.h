// Where the virtual 802.11b adapter keeps its state in the machine's registry
// (HKEY_LOCAL_MACHINE), so that every process sees one adapter:
//
// The adapter's driver key, HKLM\<devdb::kNetClassKey>\NNNN (see platform/win32/device_db.h),
// holds, beside the device database's values, the miniport's parameters:
//
//   SSID                   REG_SZ     the network to join ("ANY": the best open one;
//                                     empty: none, as after a disassociation)
//   NetworkType            REG_DWORD  1 infrastructure, 0 ad hoc
//   Channel                REG_DWORD  channel of an ad hoc cell of our own, 1 to 14
//   ChannelPlan            REG_DWORD  0 FCC, 1 IC, 2 ETSI, 3 Spain, 4 France, 5 MKK,
//                                     6 MKK1, 7 Israel: the channels the radio uses
//   PowerSaveMode          REG_DWORD  0 CAM, 1 maximum, 2 fast power saving
//   PreambleMode           REG_DWORD  1 short radio headers, 0 long
//   RateMode               REG_DWORD  1 automatic rate selection over every rate;
//                                     0 only the rates in FixedRates
//   FixedRates             REG_BINARY up to 4 rate codes (500 kb/s units)
//   Privacy                REG_DWORD  0 off, 1 WEP, 2 TKIP, 3 AES
//   PrivacyBits            REG_DWORD  64 or 128
//   AuthenticationMode     REG_DWORD  0 open, 1 shared key, 2 automatic switch
//   DefaultKeyID           REG_DWORD  0 to 3, the key used to transmit
//   WEPKey0 .. WEPKey3     REG_BINARY 0, 5 or 13 bytes
//   EncryptionAlgorithm    REG_DWORD  0 WEP, 1 TKIP, 2 AES: used when privacy is on
//   RadioOff               REG_DWORD  1 while the radio is switched off
//   IEEE8021X              REG_DWORD  1 when the network is joined with 802.1X
//   WindowsConfig          REG_DWORD  1 when Windows configures the adapter
//                                     ("Windows Config" mode)
//   ScanDwellTime          REG_DWORD  milliseconds a site survey listens per channel
//
// and, in its subkey OrvRuntime, the running adapter's time stamps (REG_QWORD
// milliseconds of the system clock) from which link state, up time and
// counters are derived:
//
//   StartTime              when the adapter was last plugged in or enabled
//   JoinTime               when the current join began (0: no join)
//   JoinSerial             REG_DWORD, moves with every join
//   CountFrom              from when the current link's counters run
//   CounterBase            REG_BINARY 12 x 8 bytes, the counts before CountFrom
//
// The networks in range, loaded from a scenario file, one subkey each below
// HKLM\<kNetworksKey>, taken in key order:
//
//   SSID                   REG_SZ     required, 1 to 32 characters
//   BSSID                  REG_SZ     required, "00:0C:41:A0:00:01"
//   Channel                REG_DWORD  required, 1 to 14
//   NetworkType            REG_SZ     "Infrastructure" (default) or "AdHoc"
//   Signal, Quality        REG_DWORD  percent, default 70
//   Privacy                REG_DWORD  1 when the network uses WEP, default 0
//   Authentication         REG_SZ     "Open" (default), "Shared" or "Open,Shared"
//   Key1 .. Key4           hex        WEP keys the network accepts, 5 or 13 bytes
//   Rates                  hex        8 rate bytes (bit 7: basic rate), default
//                                     82,84,0b,16,00,00,00,00
//   IEEE8021X              REG_DWORD  1 when an authenticator runs 802.1X there
//   IPAddress              REG_SZ     the access point's IP address, optional
#pragma once

namespace orv::vadapter {

// Parameter values of the driver key.
inline constexpr const char* kSsid = "SSID";
inline constexpr const char* kNetworkType = "NetworkType";
inline constexpr const char* kChannel = "Channel";
inline constexpr const char* kChannelPlan = "ChannelPlan";
inline constexpr const char* kPowerSaveMode = "PowerSaveMode";
inline constexpr const char* kPreambleMode = "PreambleMode";
inline constexpr const char* kRateMode = "RateMode";
inline constexpr const char* kFixedRates = "FixedRates";
inline constexpr const char* kPrivacy = "Privacy";
inline constexpr const char* kPrivacyBits = "PrivacyBits";
inline constexpr const char* kAuthenticationMode = "AuthenticationMode";
inline constexpr const char* kDefaultKeyId = "DefaultKeyID";
inline constexpr const char* kWepKeyPrefix = "WEPKey"; // WEPKey0 .. WEPKey3
inline constexpr const char* kEncryptionAlgorithm = "EncryptionAlgorithm";
inline constexpr const char* kRadioOff = "RadioOff";
inline constexpr const char* kIeee8021x = "IEEE8021X";
inline constexpr const char* kWindowsConfig = "WindowsConfig";
inline constexpr const char* kScanDwellTime = "ScanDwellTime";

// The running adapter's time stamps.
inline constexpr const char* kRuntimeSubkey = "OrvRuntime";
inline constexpr const char* kStartTime = "StartTime";
inline constexpr const char* kJoinTime = "JoinTime";
inline constexpr const char* kJoinSerial = "JoinSerial";
inline constexpr const char* kCountFrom = "CountFrom";
inline constexpr const char* kCounterBase = "CounterBase";

// The scenario: the networks in range.
inline constexpr const char* kScenarioKey = "Software\\OrvPlatform\\Scenario";
inline constexpr const char* kNetworksKey = "Software\\OrvPlatform\\Scenario\\Networks";

// The adapter's identity in the device database.
inline constexpr const char* kHardwareIdMark = "VEN_ORVT&DEV_W11B";

} // namespace orv::vadapter
