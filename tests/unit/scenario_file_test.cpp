// Scenario files keep to the scenario key: a file that reaches anywhere else,
// however its lines are dressed, is refused at its line and changes nothing.
#include "orvlib/scenario_file.h"

#include "orvlib/layout.h"
#include "orvlib/scenario.h"
#include "platform/win32/reg_key.h"
#include "platform/win32/regfile.h"
#include "platform/win32/registry.h"
#include "tests/support/named_rows.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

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
    // Both input and output: each call replaces the buffer size with the length of the name, so
    // the loop sets it back before the next one.
    DWORD chars = sizeof name;
    for (DWORD i = 0;
         RegEnumKeyExA(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i, chars = sizeof name)
        names += std::string(name, chars) + ";";
    RegCloseKey(key);
    return names;
}

// Sets up something to lose first: a key outside the scenario for the deleting row, and a valid
// scenario in force. The same text then goes through the check and the load, which must agree on
// status and line, and the registry is compared with its earlier state.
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
    // The list above sees only the level right below Software. A stray ScenarioEvil would sit one
    // level deeper, so the keys under OrvPlatform are enumerated too.
    HKEY platform = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\OrvPlatform", &platform), ERROR_SUCCESS);
    char name[REG_MAX_KEY_NAME + 1];
    DWORD chars = sizeof name;
    ASSERT_EQ(RegEnumKeyExA(platform, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(std::string(name, chars), "Scenario");
    // The first call left 8 here, the length of "Scenario". Without the reset the second call
    // would be told the buffer is that small.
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

// The counterpart of the refusals: a network below the scenario key passes, and so does deleting
// the scenario key itself. No TempRoot is set up here, so the case keeps to checkScenarioText and
// loads nothing.
TEST(ScenarioFileCheck, AScenarioOfItsOwnPasses) {
    EXPECT_TRUE(orv::vadapter::checkScenarioText("REGEDIT4\n" + kNetwork));
    EXPECT_TRUE(orv::vadapter::checkScenarioText(
        "REGEDIT4\n[-HKEY_LOCAL_MACHINE\\Software\\OrvPlatform\\Scenario]\n"));
}

// --- The scenario files in either form ---------------------------------------------------

std::string scenarioFile(const std::string& name) {
    std::ifstream in(std::string(ORV_SOURCE_DIR) + "/scenarios/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The scenario key and everything below it, a line per key and value.
std::vector<std::string> scenarioTree() {
    std::vector<std::string> lines;
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, orv::vadapter::kScenarioKey, 0, KEY_READ, &opened) !=
        ERROR_SUCCESS)
        return {"<no scenario>"};
    const orv::RegKey key(opened);
    orv::reg::forEachKeyBelow(key.get(), [&](HKEY at, const std::string& path) {
        lines.push_back("[" + path + "]");
        return orv::reg::forEachValue(
            at, [&](const std::string& name, DWORD type, const std::vector<BYTE>& data) {
                lines.push_back(name + " " + std::to_string(type) + " " +
                                std::string(data.begin(), data.end()));
                return ERROR_SUCCESS;
            });
    });
    return lines;
}

// The same file as Windows' regedit writes it: "Version 5.00", UTF-16LE with
// a byte-order mark, CRLF. The scenario files are ASCII and hold no
// hex(1)/hex(2)/hex(7), so widening each byte is the whole conversion.
std::string asVersion5Utf16(const std::string& regedit4) {
    std::string text =
        "Windows Registry Editor Version 5.00" + regedit4.substr(regedit4.find('\n'));
    std::string out = "\xff\xfe";
    for (char c : text) {
        if (c == '\n')
            out += std::string("\r\0", 2);
        out += c;
        out += '\0';
    }
    return out;
}

class ScenarioFiles : public testing::TestWithParam<const char*> {
protected:
    orv::test::TempRoot root;
};

TEST_P(ScenarioFiles, LoadAsTheyAreAndAsVersion5Utf16AlikeAndTheirNetworksRead) {
    const std::string file = scenarioFile(GetParam());
    ASSERT_TRUE(file.starts_with("REGEDIT4\n"));
    ASSERT_TRUE(std::all_of(file.begin(), file.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    EXPECT_EQ(file.find("hex("), std::string::npos);
    const orv::vadapter::ScenarioLoad loaded = orv::vadapter::loadScenarioText(file);
    ASSERT_TRUE(loaded) << loaded.line << ": " << loaded.message;
    const std::vector<std::string> tree = scenarioTree();
    std::vector<orv::vadapter::ScenarioProblem> problems;
    orv::vadapter::readScenario(&problems);
    EXPECT_TRUE(problems.empty()) << problems.front().message;

    ASSERT_EQ(orv::vadapter::clearScenario(), ERROR_SUCCESS);
    const orv::vadapter::ScenarioLoad again =
        orv::vadapter::loadScenarioText(asVersion5Utf16(file));
    ASSERT_TRUE(again) << again.line << ": " << again.message;
    EXPECT_EQ(scenarioTree(), tree);
}

INSTANTIATE_TEST_SUITE_P(ScenarioFile, ScenarioFiles,
                         testing::Values("adhoc.reg", "empty.reg", "office.reg"),
                         [](const auto& info) {
                             std::string name(info.param);
                             return name.substr(0, name.find('.'));
                         });

} // namespace
