/*
 * Holds one Windows version record that starts as Windows 2000 and keeps its value if reading
 * fails.
 */
#include "adapter/os_version.h"

#include <cstring>

OSVERSIONINFOA g_OsVersion{sizeof(OSVERSIONINFOA), 5, 0, 2195, VER_PLATFORM_WIN32_NT, {}};

void ReadOsVersion() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (GetVersionExA(&info))
        g_OsVersion = info;
}

bool IsNtPlatform() {
    return g_OsVersion.dwPlatformId == VER_PLATFORM_WIN32_NT;
}
