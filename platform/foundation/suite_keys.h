// The suite's own registry key and the names of its values: one place for
// the link monitor, the configuration utility, the applet, the adapter
// control library, the supplicant and the install tool.
#pragma once

namespace orv::suite {

// HKEY_LOCAL_MACHINE\Software\OrvWake: the installation settings. Under
// HKEY_CURRENT_USER the same key holds the user's own supplicant settings.
inline constexpr const char* kKey = "Software\\OrvWake";

// "1" or "0": whether the link monitor shows its tray icon.
inline constexpr const char* kShowIcon = "ShowIcon";
// The configuration utility's command line, run by the link monitor.
inline constexpr const char* kUtilityCommand = "OrvWCfg";
// The configuration utility's path, run by the connect applet.
inline constexpr const char* kUtilityPath = "AdvCfgPath";

// How the link monitor starts its supplicants: the EAP method type
// (REG_DWORD) and the supplicant configuration file (REG_SZ).
inline constexpr const char* kEapType = "EapType";
inline constexpr const char* kEapConfigFile = "EapConfigFile";

// In the user's own hive only its owner can read: the pass phrase that
// unlocks the EAP-TLS private key file, and the word it is installed with.
inline constexpr const char* kPassPhrase = "PrivateKeyPassPhrase";
inline constexpr const char* kInstalledPassPhrase = "tulip";

// The group of an installed machine whose members may change the settings
// and profiles and use the adapter (the package makes it).
inline constexpr const char* kMemberGroup = "orvwake";
// The account the packet service serves as on an installed machine (the
// package makes it, a member of kMemberGroup).
inline constexpr const char* kServiceAccount = "orvwake";

} // namespace orv::suite
