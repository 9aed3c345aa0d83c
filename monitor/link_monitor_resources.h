// The link monitor's own resources.
#pragma once

#include "platform/resources.h"

extern const orv::res::ResourceTable kLinkMonitorResources;
