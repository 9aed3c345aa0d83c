// The rights an orv::RegKey asks for: opened for reading it reads and cannot
// change anything, opened for what a change writes it writes; on a machine
// hive the caller may only read, reading still works and asking for a right
// to change fails as access denied.
#include "platform/win32/reg_key.h"

#include "tests/support/in_child.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using orv::RegKey;

// The system store, which every user reads.
constexpr const char* kKey = "Software\\OrvWake";
constexpr const char* kValue = "OrvWCfg";

using orv::test::inChild;

enum class Opening { MostAllowed, ForReading, SetValue, CreateSetValue };

RegKey opened(Opening how, LONG& status) {
    switch (how) {
    case Opening::MostAllowed:
        return RegKey::open(HKEY_LOCAL_MACHINE, kKey, &status);
    case Opening::ForReading:
        return RegKey::openForReading(HKEY_LOCAL_MACHINE, kKey, &status);
    case Opening::SetValue:
        return RegKey::open(HKEY_LOCAL_MACHINE, kKey, KEY_SET_VALUE, &status);
    case Opening::CreateSetValue:
        return RegKey::create(HKEY_LOCAL_MACHINE, kKey, KEY_SET_VALUE, &status);
    }
    return {};
}

struct Case {
    const char* name;
    Opening how;
    bool readOnlyHive;
    LONG openStatus;
    bool reads;
    LONG writeStatus; // of a change through the key, when it opened
};

class RegKeyRights : public testing::TestWithParam<Case> {
protected:
    orv::test::TempRoot root;
};

TEST_P(RegKeyRights, AKeyHasTheRightsItAskedFor) {
    const Case& c = GetParam();
    ASSERT_EQ(inChild([] {
                  return RegKey::create(HKEY_LOCAL_MACHINE, kKey).setString(kValue, "1") ==
                                 ERROR_SUCCESS
                             ? 0
                             : 1;
              }),
              0);
    if (c.readOnlyHive)
        root.denyHiveWrites();
    const bool asRoot = geteuid() == 0;
    EXPECT_EQ(inChild([&] {
                  // Root writes anything: a hive only read is read by an ordinary user.
                  if (c.readOnlyHive && asRoot && (setgid(65534) != 0 || setuid(65534) != 0))
                      return 10;
                  LONG status = -1;
                  const RegKey key = opened(c.how, status);
                  if (status != c.openStatus || bool(key) != (status == ERROR_SUCCESS))
                      return 11;
                  if (!key)
                      return 0;
                  if (key.string(kValue).has_value() != c.reads)
                      return 12;
                  if (key.setString(kValue, "0") != c.writeStatus)
                      return 13;
                  return 0;
              }),
              0);
    // Nothing changed unless the key was asked for the right to.
    const bool changed = c.openStatus == ERROR_SUCCESS && c.writeStatus == ERROR_SUCCESS;
    EXPECT_EQ(inChild([&] {
                  const auto now = RegKey::openForReading(HKEY_LOCAL_MACHINE, kKey).string(kValue);
                  return now == std::string(changed ? "0" : "1") ? 0 : 1;
              }),
              0);
}

INSTANTIATE_TEST_SUITE_P(
    Openings, RegKeyRights,
    testing::Values(
        Case{"MostAllowed", Opening::MostAllowed, false, ERROR_SUCCESS, true, ERROR_SUCCESS},
        Case{"ForReading", Opening::ForReading, false, ERROR_SUCCESS, true, ERROR_ACCESS_DENIED},
        Case{"SetValue", Opening::SetValue, false, ERROR_SUCCESS, false, ERROR_SUCCESS},
        Case{"CreateSetValue", Opening::CreateSetValue, false, ERROR_SUCCESS, false,
             ERROR_SUCCESS},
        Case{"MostAllowedReadOnly", Opening::MostAllowed, true, ERROR_SUCCESS, true,
             ERROR_ACCESS_DENIED},
        Case{"ForReadingReadOnly", Opening::ForReading, true, ERROR_SUCCESS, true,
             ERROR_ACCESS_DENIED},
        Case{"SetValueReadOnly", Opening::SetValue, true, ERROR_ACCESS_DENIED, false,
             ERROR_ACCESS_DENIED},
        Case{"CreateSetValueReadOnly", Opening::CreateSetValue, true, ERROR_ACCESS_DENIED, false,
             ERROR_ACCESS_DENIED}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
