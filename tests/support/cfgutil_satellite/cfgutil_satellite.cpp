// A language library "CfgUtilLang.dll" for tests, in another wording and with
// the faces exchanged (its normal face is the program's hover face), and no
// mask: tests see that dialogs and faces come from it while the window's
// shape still comes from the program.
#include "cfgutil/dialogs/network_properties_template.h"
#include "cfgutil/list_icons.h"
#include "cfgutil/pages/advanced_page_template.h"
#include "cfgutil/pages/config_page_template.h"
#include "cfgutil/resource_ids.h"
#include "cfgutil/skin/face_bitmaps.h"
#include "platform/win32/resources.h"
#include "platform/win32/win_ui.h"

namespace {

using namespace orv::res;

constexpr DWORD kPageStyle = DS_CONTROL | DS_SETFONT | WS_CHILD | WS_VISIBLE;
constexpr DWORD kText = SS_CENTER | WS_CHILD | WS_VISIBLE;

constexpr DialogItem kAboutItems[] = {
    {"Orventa WLAN utility (satellite)", IDC_STATIC, "STATIC", kText, 6, 66, 140, 10},
};

constexpr DialogTemplate kDialogs[] = {
    {IDD_ABOUT_PAGE, 0, 0, 152, 170, kPageStyle, "", 8, "DejaVu Sans", kAboutItems},
    {IDD_CONFIG_PAGE, 0, 0, config_page::kWidth, config_page::kHeight, kPageStyle, "", 8,
     "DejaVu Sans", kConfigPageItems},
    {IDD_ADVANCED_PAGE, 0, 0, 187, 207, kPageStyle, "", 8, "DejaVu Sans", kAdvancedPageItems},
    kNetworkPropertiesDialog,
};

constexpr StringEntry kStrings[] = {{AFX_IDS_APP_TITLE, "OrwAdvCfg"}};

} // namespace

extern "C" __attribute__((visibility("default"))) const ResourceTable* OrvResourceTable() {
    static const BitmapResource faces[] = {
        {"IDB_FACE", kFaceBitmaps[1].image},
        {"IDB_FACE_FOCUS", kFaceBitmaps[0].image},
        {"IDB_FACE_DOWN", kFaceBitmaps[2].image},
    };
    static const ResourceTable table{kTableLayout, kStrings, kDialogs, {}, kListIconSet, faces};
    return &table;
}
