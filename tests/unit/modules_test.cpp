/*
 * Loads shared libraries through Win32-style calls and checks where a name is looked for, what a
 * failure reports and how references are counted. A load gives a handle, which the symbol lookup,
 * the path lookup and the free then take. A failed load or symbol lookup leaves its reason in
 * orv::lastModuleError(), so the tests read that directly after the failing call. Loaded modules
 * outlast a single test, so each successful load or added reference is paired with a free.
 */
#include "platform/win32/modules.h"

#include "tests/support/resource_tables/test_resources.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using orv::test::kNotALibrary;
using orv::test::kSatellite;

// This program is built without a run path, so the dynamic loader's own
// search cannot find the satellite: only the look next to the program can.
TEST(ModulesTest, BareNameIsFoundNextToTheProgram) {
    HMODULE module = LoadLibraryA(kSatellite);
    ASSERT_NE(module, nullptr) << orv::lastModuleError();
    EXPECT_EQ(orv::modulePath(module), orv::programDirectory() / kSatellite);
    EXPECT_NE(GetProcAddress(module, "OrvResourceTable"), nullptr);
    EXPECT_EQ(FreeLibrary(module), TRUE);
}

TEST(ModulesTest, BareNameNotBesideTheProgramComesFromTheLibraryPath) {
    HMODULE module = LoadLibraryA("libm.so.6");
    ASSERT_NE(module, nullptr) << orv::lastModuleError();
    const auto path = orv::modulePath(module);
    EXPECT_TRUE(path.is_absolute()) << path;
    EXPECT_NE(path.parent_path(), orv::programDirectory());
    EXPECT_NE(GetProcAddress(module, "cos"), nullptr);
    EXPECT_EQ(FreeLibrary(module), TRUE);
}

TEST(ModulesTest, NameWithSlashIsOpenedAsGiven) {
    const std::string path = (orv::programDirectory() / kSatellite).string();
    HMODULE module = LoadLibraryA(path.c_str());
    ASSERT_NE(module, nullptr) << orv::lastModuleError();
    EXPECT_EQ(orv::modulePath(module), path);
    EXPECT_EQ(FreeLibrary(module), TRUE);
}

struct LoadFailure {
    const char* name;
    const char* fileName;
    // A std::string because one row builds its text at run time from the program's directory.
    std::string expectedInError;
};

const LoadFailure kLoadFailures[] = {
    {"Missing", "MissingLang.dll", "MissingLang.dll"},
    {"MissingWithPath", "/nonexistent/dir/CplLang.dll", "/nonexistent/dir/CplLang.dll"},
    // Found beside the program but no library: a failure, not a reason to search on.
    {"NotALibraryBesideTheProgram", kNotALibrary,
     (orv::programDirectory() / kNotALibrary).string()},
    {"EmptyName", "", "no module name"},
    {"NullName", nullptr, "no module name"},
};

class LoadFailureTest : public testing::TestWithParam<LoadFailure> {};

TEST_P(LoadFailureTest, ReturnsNullAndSaysWhy) {
    const LoadFailure& c = GetParam();
    EXPECT_EQ(LoadLibraryA(c.fileName), nullptr);
    EXPECT_NE(orv::lastModuleError().find(c.expectedInError), std::string::npos)
        << orv::lastModuleError();
}

INSTANTIATE_TEST_SUITE_P(Table, LoadFailureTest, testing::ValuesIn(kLoadFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModulesTest, MissingExportIsNullAndNamed) {
    HMODULE module = LoadLibraryA(orv::test::kSatelliteWithoutTable);
    ASSERT_NE(module, nullptr) << orv::lastModuleError();
    EXPECT_EQ(GetProcAddress(module, "OrvResourceTable"), nullptr);
    EXPECT_NE(orv::lastModuleError().find("OrvResourceTable"), std::string::npos);
    EXPECT_EQ(GetProcAddress(module, nullptr), nullptr);
    // In Win32 a small number in place of the name means an ordinal. It is no readable address, so
    // the lookup must return null without following it.
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(std::uintptr_t{7})), nullptr);
    EXPECT_EQ(FreeLibrary(module), TRUE);
}

// The bogus handle is the address of a local int, neither null nor the result of a load. A null
// check alone would let it through, so the calls must recognise the handles they gave out.
TEST(ModulesTest, HandlesThatAreNoModulesFailWithoutCrashing) {
    int notAModule = 0;
    HMODULE bogus = reinterpret_cast<HMODULE>(&notAModule);
    EXPECT_EQ(GetProcAddress(nullptr, "OrvResourceTable"), nullptr);
    EXPECT_EQ(GetProcAddress(bogus, "OrvResourceTable"), nullptr);
    EXPECT_EQ(FreeLibrary(nullptr), FALSE);
    EXPECT_EQ(FreeLibrary(bogus), FALSE);
    EXPECT_TRUE(orv::modulePath(bogus).empty());
    EXPECT_EQ(orv::addModuleReference(bogus), nullptr);
}

// Both loads return the same handle, so only the count tells them apart: 2 after loading, 1 after
// the first free, when lookups still work, and 0 after the second. The third free has nothing left
// to release and returns FALSE.
TEST(ModulesTest, EachLoadNeedsItsOwnFree) {
    HMODULE first = LoadLibraryA(kSatellite);
    HMODULE second = LoadLibraryA(kSatellite);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(FreeLibrary(first), TRUE);
    EXPECT_NE(GetProcAddress(second, "OrvResourceTable"), nullptr);
    EXPECT_EQ(FreeLibrary(second), TRUE);
    EXPECT_EQ(FreeLibrary(second), FALSE);
}

// The added reference has the same handle value as the load, and either may be freed first. The
// path lookup turns empty only once both are gone.
TEST(ModulesTest, ExtraReferenceKeepsTheModuleLoaded) {
    HMODULE module = LoadLibraryA(kSatellite);
    ASSERT_NE(module, nullptr);
    HMODULE held = orv::addModuleReference(module);
    EXPECT_EQ(held, module);
    EXPECT_EQ(FreeLibrary(module), TRUE);
    EXPECT_FALSE(orv::modulePath(held).empty());
    EXPECT_NE(GetProcAddress(held, "OrvResourceTable"), nullptr);
    EXPECT_EQ(FreeLibrary(held), TRUE);
    EXPECT_TRUE(orv::modulePath(held).empty());
}

} // namespace
