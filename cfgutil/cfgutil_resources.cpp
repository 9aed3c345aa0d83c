#include "cfgutil/cfgutil_resources.h"

#include "cfgutil/dialogs/network_properties_template.h"
#include "cfgutil/list_icons.h"
#include "cfgutil/pages/advanced_page_template.h"
#include "cfgutil/pages/config_page_template.h"
#include "cfgutil/resource_ids.h"
#include "cfgutil/skin/face_bitmaps.h"
#include "monitor/tray_icons.h"
#include "platform/win32/win_ui.h"

#include <algorithm>
#include <vector>

// The properties dialog is shared with the applet and numbered on its own.
static_assert(IDD_NETWORK_PROPERTIES == network_properties::kDialogId);
static_assert(IDD_ADVANCED_PAGE == advanced_page::kDialogId);

namespace {

using namespace orv::res;

constexpr DWORD kPageStyle = DS_CONTROL | DS_SETFONT | WS_CHILD | WS_VISIBLE;
constexpr DWORD kCentredText = SS_CENTER | SS_NOPREFIX | WS_CHILD | WS_VISIBLE;

// The page fills the page area (266 x 298 pixels); its contents stand on its middle.
constexpr DialogItem kAboutItems[] = {
    {"#128", IDC_STATIC, "STATIC", SS_ICON | WS_CHILD | WS_VISIBLE, 78, 40, 20, 20},
    {"Orventa Wireless Lan Config Utility", IDC_STATIC, "STATIC", kCentredText, 6, 72, 165, 10},
    {"Version 2.1", IDC_STATIC, "STATIC", kCentredText, 6, 86, 165, 8},
};

constexpr DialogTemplate kDialogs[] = {
    {IDD_ABOUT_PAGE, 0, 0, 177, 183, kPageStyle, "", 8, "Tahoma", kAboutItems},
    kConfigPageDialog,
    kAdvancedPageDialog,
    kNetworkPropertiesDialog,
};

constexpr StringEntry kStrings[] = {
    {AFX_IDS_APP_TITLE, "OrwAdvCfg"},
};

// The program's icon is the maker's logo that the tray shows too; the survey
// list's station and access point icons are the utility's own.
std::span<const IconResource> programIcons() {
    static const std::vector<IconResource> icons = [] {
        std::vector<IconResource> chosen;
        for (const IconResource& icon : kTrayIconSet)
            if (icon.id == IDR_MAINFRAME)
                chosen.push_back(icon);
        chosen.insert(chosen.end(), kListIconSet.begin(), kListIconSet.end());
        return chosen;
    }();
    return icons;
}

} // namespace

const ResourceTable& CfgUtilResources() {
    static const ResourceTable table{kTableLayout, kStrings, kDialogs, {}, programIcons(),
                                     kFaceBitmaps};
    return table;
}
