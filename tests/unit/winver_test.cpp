#include "platform/win32/winver.h"

#include "platform/win32/registry.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class WindowsVersionSetting : public testing::Test {
protected:
    orv::test::TempRoot root;

    static OSVERSIONINFOA current() {
        OSVERSIONINFOA info{};
        // Has to be set before the call; GetVersionExA refuses a record whose size is still zero.
        info.dwOSVersionInfoSize = sizeof info;
        EXPECT_TRUE(GetVersionExA(&info));
        return info;
    }
};

// Nothing has been written at this point, so these are the built-in fallback values.
TEST_F(WindowsVersionSetting, DefaultsToWindows2000) {
    const OSVERSIONINFOA info = current();
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.dwMajorVersion, 5u);
    EXPECT_EQ(info.dwMinorVersion, 0u);
    EXPECT_EQ(info.dwBuildNumber, 2195u);
}

TEST_F(WindowsVersionSetting, NamedVersionsRoundTrip) {
    // Major version 4 is shared by 98, ME and NT 4, and 4.0 alone would not tell the families
    // apart, so the platform id is compared too. The names also vary in case.
    const struct {
        const char* name;
        DWORD platform, major, minor;
    } cases[] = {
        {"98", VER_PLATFORM_WIN32_WINDOWS, 4, 10}, {"ME", VER_PLATFORM_WIN32_WINDOWS, 4, 90},
        {"nt4", VER_PLATFORM_WIN32_NT, 4, 0},      {"2000", VER_PLATFORM_WIN32_NT, 5, 0},
        {"xp", VER_PLATFORM_WIN32_NT, 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto version = orv::windowsVersionNamed(c.name);
        // Fatal, because the next line dereferences the result.
        ASSERT_TRUE(version);
        ASSERT_EQ(orv::setWindowsVersion(*version), ERROR_SUCCESS);
        const OSVERSIONINFOA info = current();
        EXPECT_EQ(info.dwPlatformId, c.platform);
        EXPECT_EQ(info.dwMajorVersion, c.major);
        EXPECT_EQ(info.dwMinorVersion, c.minor);
        EXPECT_EQ(std::string(info.szCSDVersion), version->servicePack);
    }
    EXPECT_FALSE(orv::windowsVersionNamed("vista"));
}

TEST_F(WindowsVersionSetting, RecordSizeMustBeSetAndJunkSettingsFallBack) {
    OSVERSIONINFOA info{};
    EXPECT_FALSE(GetVersionExA(&info)) << "dwOSVersionInfoSize unset";
    EXPECT_FALSE(GetVersionExA(nullptr));

    // A setting of the wrong type or size is passed over, value by value.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, orv::kWindowsVersionKey, &key), ERROR_SUCCESS);
    // Two bytes, the digit and its terminator. As a string it is not a usable number, so the major
    // version stays 5 while the valid minor value 1 is taken, giving 5.1.
    ASSERT_EQ(RegSetValueExA(key, "MajorVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>("6"), 2),
              ERROR_SUCCESS);
    const DWORD minor = 1;
    ASSERT_EQ(RegSetValueExA(key, "MinorVersion", 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&minor), sizeof minor),
              ERROR_SUCCESS);
    // Longer than the 128 characters of szCSDVersion, terminator included.
    const std::string longText(300, 'S');
    ASSERT_EQ(RegSetValueExA(key, "CSDVersion", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(longText.c_str()),
                             static_cast<DWORD>(longText.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
    info = current();
    EXPECT_EQ(info.dwMajorVersion, 5u);
    EXPECT_EQ(info.dwMinorVersion, 1u);
    // A length below the array's size shows that the terminator lies inside it.
    EXPECT_LT(std::string(info.szCSDVersion).size(), sizeof info.szCSDVersion);
}

} // namespace
