/*
 * Hands the fixture's SetUp the link monitor's resource table to install.
 */
#include "tests/integration/supplicant_on_veth.h"

#include "monitor/link_monitor_resources.h"

namespace orv::test {

const res::ResourceTable* SupplicantOnVeth::programResources() {
    return &kLinkMonitorResources;
}

} // namespace orv::test
