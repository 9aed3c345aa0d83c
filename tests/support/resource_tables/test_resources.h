// Resource tables for the tests: the program's own table (linked into the test
// programs) and the satellite libraries built next to them. The two carry the
// same numbers with different contents, and each has resources the other lacks.
#pragma once

#include "platform/win32/resources.h"

namespace orv::test {

// The program's own table.
const res::ResourceTable& programResources();

// Satellite libraries in the bin directory: one with a table, one exporting
// no table, one with a table of another layout, and a file that is no library.
constexpr const char* kSatellite = "TestLang.dll";
constexpr const char* kSatelliteWithoutTable = "NoTableLang.dll";
constexpr const char* kSatelliteOfOtherLayout = "OldLayoutLang.dll";
constexpr const char* kNotALibrary = "BrokenLang.dll";

// In both tables, with different contents.
constexpr UINT kTooltipString = 129;
constexpr UINT kAboutDialog = 100;
constexpr UINT kLogoIcon = 128;
constexpr const char* kProgramTooltip = "Program tooltip";
constexpr const char* kSatelliteTooltip = "Satellite tooltip";
constexpr const char* kProgramAboutCaption = "About OrvWake";
constexpr const char* kSatelliteAboutCaption = "About OrvWake (satellite)";
constexpr int kProgramLogoSizes[] = {16, 32};
constexpr int kSatelliteLogoSizes[] = {24, 48};

// Only in the program's table.
constexpr UINT kProgramOnlyString = 131;
constexpr UINT kTrayMenu = 139;
constexpr const char* kFaceBitmap = "IDB_FACE";

// Only in the satellite's table.
constexpr UINT kSatelliteOnlyString = 140;

// Strings for the copying rules (program's table).
constexpr UINT kAsciiString = 200;     // "Wireless configuration"
constexpr UINT kMultiByteString = 201; // "Größe" (ö and ß take two bytes each)
constexpr UINT kEmptyString = 202;     // ""

// The program's icon with two sizes in one ICO file.
constexpr UINT kIcoIcon = 150;

} // namespace orv::test
