#include "platform/win32/winver.h"

#include "platform/foundation/ascii_case.h"
#include "platform/win32/reg_key.h"
#include "platform/win32/registry.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace orv {

namespace {

struct NamedVersion {
    std::string_view name;
    WindowsVersion version;
};

// Windows 9x keeps the major and minor version in the build number's high word.
constexpr std::array<NamedVersion, 6> kVersions{{
    {"95", {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 0x04000000 | 950, ""}},
    {"98", {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 0x040A0000 | 2222, " A "}},
    {"me", {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 0x045A0000 | 3000, " "}},
    {"nt4", {VER_PLATFORM_WIN32_NT, 4, 0, 1381, "Service Pack 6"}},
    {"2000", {VER_PLATFORM_WIN32_NT, 5, 0, 2195, "Service Pack 4"}},
    {"xp", {VER_PLATFORM_WIN32_NT, 5, 1, 2600, "Service Pack 2"}},
}};

constexpr WindowsVersion kDefaultVersion = kVersions[4].version;

DWORD readDword(HKEY key, const char* name, DWORD fallback) {
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return fallback;
    return value;
}

} // namespace

std::optional<WindowsVersion> windowsVersionNamed(std::string_view name) {
    for (const NamedVersion& known : kVersions) {
        if (equalsIgnoringCase(name, known.name))
            return known.version;
    }
    return std::nullopt;
}

LONG setWindowsVersion(const WindowsVersion& version) {
    reg::RegTransaction transaction(HKEY_LOCAL_MACHINE);
    LONG status = transaction.status();
    RegKey held;
    if (status == ERROR_SUCCESS)
        held = RegKey::create(HKEY_LOCAL_MACHINE, kWindowsVersionKey, KEY_SET_VALUE, &status);
    if (status != ERROR_SUCCESS)
        return status;
    const HKEY key = held.get();
    const std::pair<const char*, DWORD> numbers[] = {{"PlatformId", version.platformId},
                                                     {"MajorVersion", version.major},
                                                     {"MinorVersion", version.minor},
                                                     {"BuildNumber", version.build}};
    for (const auto& [name, value] : numbers) {
        if (status == ERROR_SUCCESS)
            status = RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                    sizeof value);
    }
    if (status == ERROR_SUCCESS)
        status = RegSetValueExA(key, "CSDVersion", 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(version.servicePack),
                                static_cast<DWORD>(std::strlen(version.servicePack) + 1));
    held.reset(); // closed before the change commits
    return status == ERROR_SUCCESS ? transaction.commit() : status;
}

} // namespace orv

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA))
        return FALSE;
    orv::WindowsVersion version = orv::kDefaultVersion;
    std::string servicePack = version.servicePack;
    if (const orv::RegKey held =
            orv::RegKey::openForReading(HKEY_LOCAL_MACHINE, orv::kWindowsVersionKey)) {
        const HKEY key = held.get();
        version.platformId = orv::readDword(key, "PlatformId", version.platformId);
        version.major = orv::readDword(key, "MajorVersion", version.major);
        version.minor = orv::readDword(key, "MinorVersion", version.minor);
        version.build = orv::readDword(key, "BuildNumber", version.build);
        char text[128] = {};
        DWORD size = sizeof text - 1;
        if (RegQueryValueExA(key, "CSDVersion", nullptr, nullptr, reinterpret_cast<BYTE*>(text),
                             &size) == ERROR_SUCCESS)
            servicePack.assign(text, strnlen(text, size));
    }
    info->dwMajorVersion = version.major;
    info->dwMinorVersion = version.minor;
    info->dwBuildNumber = version.build;
    info->dwPlatformId = version.platformId;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    servicePack.copy(info->szCSDVersion, sizeof info->szCSDVersion - 1);
    return TRUE;
}
