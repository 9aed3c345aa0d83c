// Scenario files keep to the scenario key: a file that reaches anywhere else,
// however its lines are dressed, is refused at its line and changes nothing.
#include "orvlib/scenario_file.h"

#include "orvlib/layout.h"
#include "platform/win32/registry.h"
#include "tests/support/named_rows.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using orv::test::PrintTo; // table rows print as their names

struct EscapeCase {
    const char* name;
    std::string text;
    int line;
};

const std::string kNetwork =
    "[HKEY_LOCAL_MACHINE\\Software\\OrvPlatform\\Scenario\\Networks\\one]\n"
    "\"SSID\"=\"Fine\"\n"
    "\"BSSID\"=\"02:00:00:00:00:01\"\n"
    "\"Channel\"=dword:00000001\n";

const EscapeCase kEscapeCases[] = {
    // The reader does not join a comment to the next line.
    {"HeaderAfterCommentEndingInBackslash",
     "REGEDIT4\n; a note \\\n[HKEY_LOCAL_MACHINE\\Software\\Evil]\n\"x\"=\"1\"\n", 3},
    // A key name may hold "]": the section ends at the last one.
    {"BracketInsideTheHeader",
     "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\OrvPlatform\\Scenario]\\Evil]\n\"x\"=\"1\"\n", 2},
    {"SiblingWithTheSamePrefix", "REGEDIT4\n[HKLM\\Software\\OrvPlatform\\ScenarioEvil]\n", 2},
    {"UserHive", "REGEDIT4\n" + kNetwork + "[HKCU\\Software\\OrvPlatform\\Scenario]\n", 6},
    {"DeletingElsewhere", "REGEDIT4\n" + kNetwork + "[-HKEY_LOCAL_MACHINE\\Software\\Kept]\n", 6},
    {"ClassesRoot", "REGEDIT4\n[HKCR\\Software\\OrvPlatform\\Scenario]\n", 2},
};

class ScenarioFile : public testing::TestWithParam<EscapeCase> {
protected:
    orv::test::TempRoot root;
};

// The keys below HKLM\Software, as a list.
std::string keysBelowSoftware() {
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software", &key) != ERROR_SUCCESS)
        return "<none>";
    std::string names;
    char name[REG_MAX_KEY_NAME + 1];
    DWORD chars = sizeof name;
    for (DWORD i = 0;
         RegEnumKeyExA(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i, chars = sizeof name)
        names += std::string(name, chars) + ";";
    RegCloseKey(key);
    return names;
}

TEST_P(ScenarioFile, ReachingOutsideTheScenarioIsRefusedAtItsLine) {
    const EscapeCase& c = GetParam();
    HKEY kept = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Kept", &kept), ERROR_SUCCESS);
    RegCloseKey(kept);
    ASSERT_TRUE(orv::vadapter::loadScenarioText("REGEDIT4\n" + kNetwork));
    const std::string before = keysBelowSoftware();

    const orv::vadapter::ScenarioLoad checked = orv::vadapter::checkScenarioText(c.text);
    EXPECT_EQ(checked.status, ERROR_BAD_FORMAT);
    EXPECT_EQ(checked.line, c.line) << checked.message;
    const orv::vadapter::ScenarioLoad loaded = orv::vadapter::loadScenarioText(c.text);
    EXPECT_EQ(loaded.status, ERROR_BAD_FORMAT);
    EXPECT_EQ(loaded.line, c.line) << loaded.message;
    EXPECT_NE(loaded.message.find("a scenario may only hold keys below"), std::string::npos)
        << loaded.message;

    EXPECT_EQ(keysBelowSoftware(), before);
    HKEY platform = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\OrvPlatform", &platform), ERROR_SUCCESS);
    char name[REG_MAX_KEY_NAME + 1];
    DWORD chars = sizeof name;
    ASSERT_EQ(RegEnumKeyExA(platform, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(std::string(name, chars), "Scenario");
    chars = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(platform, 1, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS)
        << "another key beside the scenario: " << std::string(name, chars);
    RegCloseKey(platform);
    HKEY network = nullptr;
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE,
                          (std::string(orv::vadapter::kNetworksKey) + "\\one").c_str(), &network),
              ERROR_SUCCESS)
        << "the scenario in force was lost";
    RegCloseKey(network);
}

INSTANTIATE_TEST_SUITE_P(ScenarioFile, ScenarioFile, testing::ValuesIn(kEscapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScenarioFileCheck, AScenarioOfItsOwnPasses) {
    EXPECT_TRUE(orv::vadapter::checkScenarioText("REGEDIT4\n" + kNetwork));
    EXPECT_TRUE(orv::vadapter::checkScenarioText(
        "REGEDIT4\n[-HKEY_LOCAL_MACHINE\\Software\\OrvPlatform\\Scenario]\n"));
}

} // namespace
