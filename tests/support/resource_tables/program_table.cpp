#include "tests/support/resource_tables/test_resources.h"

#include "platform/win32/win_ui.h"

#include <cstddef>

extern const unsigned char kProgramIcon16[];
extern const std::size_t kProgramIcon16_size;
extern const unsigned char kProgramIcon32[];
extern const std::size_t kProgramIcon32_size;
extern const unsigned char kTwoSizesIco[];
extern const std::size_t kTwoSizesIco_size;
extern const unsigned char kFaceBmp[];
extern const std::size_t kFaceBmp_size;

namespace orv::test {
namespace {

using namespace orv::res;

constexpr StringEntry kStrings[] = {
    {kTooltipString, kProgramTooltip},
    {kProgramOnlyString, "Only the program has this"},
    {kAsciiString, "Wireless configuration"},
    {kMultiByteString, "Größe"},
    {kEmptyString, ""},
};

// "#128" is the number of kLogoIcon written as text, the Win32 way to name a resource by number,
// so the two must change together.
constexpr DialogItem kAboutItems[] = {
    {"#128", IDC_STATIC, "STATIC", SS_ICON | WS_CHILD | WS_VISIBLE, 11, 17, 20, 20},
    {"QZ-Wake Version 1.1", IDC_STATIC, "STATIC", SS_LEFT | SS_NOPREFIX | WS_CHILD | WS_VISIBLE, 40,
     10, 119, 8},
    {"OK", IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP, 178, 7,
     50, 14},
};

constexpr DialogTemplate kDialogs[] = {
    {kAboutDialog, 0, 0, 235, 55, DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
     kProgramAboutCaption, 9, "DejaVu Sans", kAboutItems},
};

// The entry with null text is the separator.
constexpr MenuItem kTrayItems[] = {
    {"Close", 32771, MF_STRING},
    {"About QZKT4-08 ...", 32772, MF_STRING},
    {nullptr, 0, MF_SEPARATOR},
    {"Config/Link Status", 32773, MF_STRING},
};

constexpr MenuItem kTrayMenuBar[] = {
    {"Menu", 0, MF_POPUP, kTrayItems},
};

constexpr MenuResource kMenus[] = {
    {kTrayMenu, kTrayMenuBar},
};

// The sizes are defined in another translation unit, so their values are no constants here; their
// addresses are, which keeps these tables constexpr.
constexpr EmbeddedFile kLogoImages[] = {
    {kProgramIcon16, &kProgramIcon16_size},
    {kProgramIcon32, &kProgramIcon32_size},
};

// One file here holds both sizes, whereas the logo has a file for each.
constexpr EmbeddedFile kIcoImages[] = {
    {kTwoSizesIco, &kTwoSizesIco_size},
};

constexpr IconResource kIcons[] = {
    {kLogoIcon, kLogoImages},
    {kIcoIcon, kIcoImages},
};

constexpr BitmapResource kBitmaps[] = {
    {kFaceBitmap, {kFaceBmp, &kFaceBmp_size}},
};

constexpr ResourceTable kTable{kTableLayout, kStrings, kDialogs, kMenus, kIcons, kBitmaps};

} // namespace

const res::ResourceTable& programResources() {
    return kTable;
}

} // namespace orv::test
