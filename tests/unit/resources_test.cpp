#include "platform/win32/modules.h"
#include "platform/win32/resources.h"

#include "tests/support/resource_tables/test_resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace orv::test;

// Every case starts with the program's own table as the source and leaves it so.
class ResourceSourceTest : public testing::Test {
protected:
    void SetUp() override {
        // NothingIsFoundWithoutAnyTable clears this pointer, so each case sets it again instead of
        // counting on what the last one left.
        orv::res::setProgramTable(&programResources());
        AfxSetResourceHandle(nullptr);
    }
    // Two kinds of reference are dropped here. The source keeps a module mapped even after its
    // loader's FreeLibrary, so freeing the recorded handles alone would not unload a satellite
    // still in use.
    void TearDown() override {
        AfxSetResourceHandle(nullptr);
        for (HMODULE module : m_loaded)
            FreeLibrary(module);
    }

    // Only successful loads are recorded, so TearDown never frees null. A failed load returns
    // null, which the caller must check.
    HMODULE load(const char* name) {
        HMODULE module = LoadLibraryA(name);
        if (module)
            m_loaded.push_back(module);
        return module;
    }

private:
    std::vector<HMODULE> m_loaded;
};

// Reads through the handle in force, where null stands for the program's table. The buffer starts
// uninitialised, so this relies on LoadStringA ending it even for a missing id. Text over 255
// bytes would come back cut.
std::string loadString(UINT id) {
    char buf[256];
    LoadStringA(AfxGetResourceHandle(), id, buf, sizeof buf);
    return buf;
}

// What start-up does: load the satellite by name and, if it loads, make it the source.
struct StartUp {
    // Becomes part of the test's name, so it must be unique within the table and hold only
    // letters, digits or underscores.
    const char* name;
    const char* satellite; // null: none tried
    bool satelliteLoads;
    // Separate from satelliteLoads because a module can load and still be refused as a source.
    // SatelliteWithoutTable is such a row: load() gives a handle, AfxSetResourceHandle answers
    // FALSE, and the lookups must then still reach the program's table.
    bool becomesSource;
};

const StartUp kStartUps[] = {
    {"NoSatellite", nullptr, false, false},
    {"SatelliteMissing", "MissingLang.dll", false, false},
    {"SatelliteWithTable", kSatellite, true, true},
    {"SatelliteWithoutTable", kSatelliteWithoutTable, true, false},
    {"SatelliteOfAnotherLayout", kSatelliteOfOtherLayout, true, false},
};

class StartUpTest : public ResourceSourceTest, public testing::WithParamInterface<StartUp> {};

TEST_P(StartUpTest, EveryResourceComesFromExactlyOneTable) {
    const StartUp& c = GetParam();
    HMODULE satellite = c.satellite ? load(c.satellite) : nullptr;
    ASSERT_EQ(satellite != nullptr, c.satelliteLoads) << orv::lastModuleError();
    if (satellite) {
        EXPECT_EQ(AfxSetResourceHandle(satellite), c.becomesSource ? TRUE : FALSE);
    }

    const bool fromSatellite = c.becomesSource;
    // The handle and the table are checked separately, since they could disagree: a refused
    // satellite must show up in neither.
    EXPECT_EQ(AfxGetResourceHandle(), fromSatellite ? satellite : nullptr);
    EXPECT_EQ(orv::res::currentTable() == &programResources(), !fromSatellite);

    EXPECT_EQ(loadString(kTooltipString), fromSatellite ? kSatelliteTooltip : kProgramTooltip);
    EXPECT_EQ(orv::res::loadString(kTooltipString),
              fromSatellite ? kSatelliteTooltip : kProgramTooltip);
    // Once the satellite is the source, what only the program has is missing.
    EXPECT_EQ(orv::res::loadString(kProgramOnlyString).has_value(), !fromSatellite);
    EXPECT_EQ(orv::res::loadString(kSatelliteOnlyString).has_value(), fromSatellite);
    // The tray menu and the face bitmap are in the program's table only. With the satellite in
    // force they must be missing, because a lookup does not fall back to the other table.
    EXPECT_EQ(orv::res::findMenu(kTrayMenu) != nullptr, !fromSatellite);
    EXPECT_EQ(orv::res::findBitmap(kFaceBitmap) != nullptr, !fromSatellite);

    const orv::res::DialogTemplate* about = orv::res::findDialog(kAboutDialog);
    ASSERT_NE(about, nullptr);
    EXPECT_STREQ(about->caption, fromSatellite ? kSatelliteAboutCaption : kProgramAboutCaption);

    // Both tables hold this icon, so finding one does not tell where it came from. Comparing its
    // address with the program's own entry does.
    const orv::res::IconResource* logo = orv::res::findIcon(kLogoIcon);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo == orv::res::findIcon(programResources(), kLogoIcon), !fromSatellite);
}

INSTANTIATE_TEST_SUITE_P(Table, StartUpTest, testing::ValuesIn(kStartUps),
                         [](const auto& info) { return std::string(info.param.name); });

// Starts with a satellite in force, not the program's table. Otherwise a refusal that wrongly fell
// back to the program would look the same as one that kept the source.
TEST_F(ResourceSourceTest, RefusedModuleSaysWhyAndKeepsTheSource) {
    HMODULE satellite = load(kSatellite);
    HMODULE withoutTable = load(kSatelliteWithoutTable);
    HMODULE otherLayout = load(kSatelliteOfOtherLayout);
    ASSERT_TRUE(satellite && withoutTable && otherLayout);
    ASSERT_EQ(AfxSetResourceHandle(satellite), TRUE);

    EXPECT_EQ(AfxSetResourceHandle(withoutTable), FALSE);
    // The error text is read straight after the refusal it belongs to, and matched by one telling
    // word so that the rest of the wording can change.
    EXPECT_NE(orv::res::lastResourceError().find("OrvResourceTable"), std::string::npos)
        << orv::res::lastResourceError();
    EXPECT_EQ(AfxSetResourceHandle(otherLayout), FALSE);
    EXPECT_NE(orv::res::lastResourceError().find("layout"), std::string::npos)
        << orv::res::lastResourceError();

    EXPECT_EQ(AfxGetResourceHandle(), satellite);
    EXPECT_EQ(orv::res::loadString(kTooltipString), kSatelliteTooltip);
}

TEST_F(ResourceSourceTest, NullHandleGivesTheProgramTableBack) {
    ASSERT_EQ(AfxSetResourceHandle(load(kSatellite)), TRUE);
    EXPECT_EQ(AfxSetResourceHandle(nullptr), TRUE);
    EXPECT_EQ(AfxGetResourceHandle(), nullptr);
    EXPECT_EQ(orv::res::loadString(kTooltipString), kProgramTooltip);
    EXPECT_NE(orv::res::findMenu(kTrayMenu), nullptr);
}

// Calls LoadLibraryA directly, not load(), because the case gives up the reference itself and
// TearDown would otherwise free the module a second time.
TEST_F(ResourceSourceTest, SourceOutlivesItsLoadersFree) {
    HMODULE satellite = LoadLibraryA(kSatellite);
    ASSERT_NE(satellite, nullptr);
    ASSERT_EQ(AfxSetResourceHandle(satellite), TRUE);
    EXPECT_EQ(FreeLibrary(satellite), TRUE);

    // Still mapped: reading its strings and templates is safe.
    EXPECT_EQ(orv::res::loadString(kTooltipString), kSatelliteTooltip);
    EXPECT_STREQ(orv::res::findDialog(kAboutDialog)->caption, kSatelliteAboutCaption);

    // Resetting the source drops the reference it held. From here on the handle is only a stale
    // value, and modulePath must answer it with an empty string.
    AfxSetResourceHandle(nullptr);
    EXPECT_TRUE(orv::modulePath(satellite).empty()) << "the last reference is gone";
}

// The satellite is loaded but never made the source, so the results show that the handle argument
// decides. A module without a table gives 0 and an empty string instead of the program's text.
TEST_F(ResourceSourceTest, LoadStringReadsTheModuleItIsGiven) {
    HMODULE satellite = load(kSatellite);
    HMODULE withoutTable = load(kSatelliteWithoutTable);
    ASSERT_TRUE(satellite && withoutTable);
    char buf[64];
    EXPECT_EQ(LoadStringA(satellite, kTooltipString, buf, sizeof buf),
              static_cast<int>(std::strlen(kSatelliteTooltip)));
    EXPECT_STREQ(buf, kSatelliteTooltip);
    EXPECT_EQ(LoadStringA(nullptr, kTooltipString, buf, sizeof buf),
              static_cast<int>(std::strlen(kProgramTooltip)));
    EXPECT_STREQ(buf, kProgramTooltip);
    EXPECT_EQ(LoadStringA(withoutTable, kTooltipString, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
}

// The ids asked for exist in the program's table, so a miss here comes from the absent table and
// not from an unknown id.
TEST_F(ResourceSourceTest, NothingIsFoundWithoutAnyTable) {
    orv::res::setProgramTable(nullptr);
    char buf[8] = "x";
    EXPECT_EQ(LoadStringA(nullptr, kTooltipString, buf, sizeof buf), 0);
    EXPECT_EQ(orv::res::findDialog(kAboutDialog), nullptr);
    EXPECT_EQ(orv::res::findIcon(kLogoIcon), nullptr);
    EXPECT_FALSE(orv::res::loadString(kTooltipString).has_value());
}

// LoadStringA's copying rules, on the program's own strings.
struct Copy {
    const char* name;
    UINT id;
    // Counts bytes and includes the terminator, whereas expectedReturn leaves the terminator out.
    int bufChars;
    int expectedReturn;
    const char* expectedText; // null: the buffer is not touched
};

// A size of n leaves n - 1 bytes for text. "Wireless configuration" has 22 bytes, so 23 holds it
// whole and 22 keeps 21. For the multi-byte text, size 6 leaves 5 bytes, which would end halfway
// through the first ß, so the copy backs up to 4.
const Copy kCopies[] = {
    {"Fits", kAsciiString, 64, 22, "Wireless configuration"},
    {"FitsWithTerminatorExactly", kAsciiString, 23, 22, "Wireless configuration"},
    {"OneShortLosesLastCharacter", kAsciiString, 22, 21, "Wireless configuratio"},
    {"RoomForTerminatorOnly", kAsciiString, 1, 0, ""},
    {"ZeroSizeTouchesNothing", kAsciiString, 0, 0, nullptr},
    {"NegativeSizeTouchesNothing", kAsciiString, -5, 0, nullptr},
    {"MissingStringEmptiesBuffer", 9999, 16, 0, ""},
    {"EmptyString", kEmptyString, 16, 0, ""},
    // "Größe": G r ö ö ß ß e (bytes); a cut never splits a character.
    {"WholeMultiByteText", kMultiByteString, 8, 7, "Größe"},
    {"CutBeforeSplitCharacter", kMultiByteString, 4, 2, "Gr"},
    {"CutAfterWholeCharacter", kMultiByteString, 5, 4, "Grö"},
    {"CutBeforeSecondSplitCharacter", kMultiByteString, 6, 4, "Grö"},
};

class LoadStringTest : public ResourceSourceTest, public testing::WithParamInterface<Copy> {};

TEST_P(LoadStringTest, CopiesAndTerminatesWithinTheBuffer) {
    const Copy& c = GetParam();
    // Spare bytes beyond 64, the largest size in kCopies. A row with a larger bufChars would eat
    // into this guard, so the array must grow with the table.
    constexpr std::size_t kGuard = 8;
    char buf[64 + kGuard];
    std::memset(buf, 'X', sizeof buf);
    const int bufChars = c.bufChars;

    EXPECT_EQ(LoadStringA(nullptr, c.id, buf, bufChars), c.expectedReturn);
    if (c.expectedText) {
        EXPECT_STREQ(buf, c.expectedText);
    } else {
        EXPECT_EQ(buf[0], 'X');
    }
    // Nothing is written past the terminator, let alone past the buffer.
    const std::size_t written = c.expectedText ? std::strlen(c.expectedText) + 1 : 0;
    // Starts right after the terminator, at byte 23 for the Fits row. When nothing may be written
    // it starts at 0 and covers the whole array.
    for (std::size_t i = written; i < sizeof buf; ++i)
        ASSERT_EQ(buf[i], 'X') << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Table, LoadStringTest, testing::ValuesIn(kCopies),
                         [](const auto& info) { return std::string(info.param.name); });

// The size is positive, so only the null pointer can be what stops the copy.
TEST_F(ResourceSourceTest, LoadStringWithoutBufferReturnsZero) {
    EXPECT_EQ(LoadStringA(nullptr, kAsciiString, nullptr, 16), 0);
}

} // namespace
