#include "applet/applet_resources.h"

#include "applet/applet_icons.h"
#include "applet/connect_network_template.h"
#include "applet/resource_ids.h"

namespace {

using namespace orv::res;

constexpr DialogTemplate kDialogs[] = {kConnectNetworkDialog};

// Two blanks before "Utility", as the product has always shown it.
constexpr StringEntry kStrings[] = {
    {IDS_APPLET_NAME, "QZKT408  Utility"},
    {IDS_APPLET_INFO, "Palimera 802.11b Wireless Adapter"},
};

} // namespace

const ResourceTable& AppletResources() {
    static const ResourceTable table{kTableLayout, kStrings, kDialogs, {}, kAppletIconSet, {}};
    return table;
}
