// What the registry fuzz targets share: a machine root of their own, on a RAM
// disk where there is one (every input commits to SQLite), removed at exit,
// and ways to empty it and to look at all of it.
#pragma once

#include "platform/foundation/machine_root.h"
#include "platform/win32/regfile.h"
#include "platform/win32/registry.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace orv::fuzz {

inline std::filesystem::path& scratchDirectory() {
    static std::filesystem::path dir;
    return dir;
}

// Makes the scratch directory; roots are made below it by useRoot.
inline void makeScratch() {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/orv-registry-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        std::abort();
    scratchDirectory() = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratchDirectory(), ignored);
    });
}

// Points the registry at the machine root and user directory called `name`.
inline void useRoot(const std::string& name) {
    setMachineRoot(scratchDirectory() / name / "machine");
    setUserStateDir(scratchDirectory() / name / "user");
}

// Removes every key and value of a hive.
inline void emptyHive(HKEY hive) {
    RegDeleteTreeA(hive, nullptr);
    char name[REG_MAX_VALUE_NAME + 1];
    for (DWORD chars = sizeof name;
         RegEnumValueA(hive, 0, name, &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         chars = sizeof name) {
        if (RegDeleteValueA(hive, name) != ERROR_SUCCESS)
            std::abort();
    }
}

} // namespace orv::fuzz
