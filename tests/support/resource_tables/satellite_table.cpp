// The table of the test satellite libraries. Built with ORV_NO_TABLE it
// exports no table; with ORV_OTHER_LAYOUT its table claims another layout.
#include "tests/support/resource_tables/test_resources.h"

#include "platform/win32/win_ui.h"

#include <cstddef>

extern const unsigned char kLangIcon24[];
extern const std::size_t kLangIcon24_size;
extern const unsigned char kLangIcon48[];
extern const std::size_t kLangIcon48_size;

namespace {

using namespace orv::res;
using namespace orv::test;

constexpr StringEntry kStrings[] = {
    {kTooltipString, kSatelliteTooltip},
    {kSatelliteOnlyString, "Only the satellite has this"},
};

constexpr DialogItem kAboutItems[] = {
    {"#128", IDC_STATIC, "STATIC", SS_ICON | WS_CHILD | WS_VISIBLE, 11, 17, 20, 20},
    {"QZ-Wake Version 1.1 (satellite)", IDC_STATIC, "STATIC",
     SS_LEFT | SS_NOPREFIX | WS_CHILD | WS_VISIBLE, 40, 10, 119, 8},
    {"OK", IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP, 178, 7,
     50, 14},
};

constexpr DialogTemplate kDialogs[] = {
    {kAboutDialog, 0, 0, 235, 55, DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
     kSatelliteAboutCaption, 9, "DejaVu Sans", kAboutItems},
};

constexpr EmbeddedFile kLogoImages[] = {
    {kLangIcon24, &kLangIcon24_size},
    {kLangIcon48, &kLangIcon48_size},
};

constexpr IconResource kIcons[] = {
    {kLogoIcon, kLogoImages},
};

#ifdef ORV_OTHER_LAYOUT
constexpr unsigned kLayout = kTableLayout + 1;
#else
constexpr unsigned kLayout = kTableLayout;
#endif

constexpr ResourceTable kTable{kLayout, kStrings, kDialogs, {}, kIcons, {}};

} // namespace

#ifdef ORV_NO_TABLE
// Something else is exported, so that the library loads but offers no table.
extern "C" const void* OrvSomethingElse() {
    return &kTable;
}
#else
extern "C" const orv::res::ResourceTable* OrvResourceTable() {
    return &kTable;
}
#endif
