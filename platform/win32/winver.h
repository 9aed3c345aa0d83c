// The Windows version the system believes it runs on: a machine setting, so
// that the version-dependent behaviour (driver build, supplicant, icon set)
// can be chosen per machine and tested on each version.
#pragma once

#include "platform/win32/win_types.h"

#include <optional>
#include <string_view>

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};

// Fills the record from the machine setting; without one, Windows 2000
// (NT 5.0, build 2195). Fails when dwOSVersionInfoSize is not set to the
// record's size.
BOOL GetVersionExA(OSVERSIONINFOA* info);

namespace orv {

// The setting lives here, as REG_DWORD values PlatformId, MajorVersion,
// MinorVersion and BuildNumber and the REG_SZ value CSDVersion.
inline constexpr const char* kWindowsVersionKey = "Software\\OrvPlatform\\WindowsVersion";

struct WindowsVersion {
    DWORD platformId;
    DWORD major;
    DWORD minor;
    DWORD build;
    const char* servicePack;
};

// Known versions by name: "95", "98", "me", "nt4", "2000", "xp".
std::optional<WindowsVersion> windowsVersionNamed(std::string_view name);

// Writes the machine setting; a registry status code.
LONG setWindowsVersion(const WindowsVersion& version);

} // namespace orv
