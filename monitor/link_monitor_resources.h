// The link monitor's own resources.
#pragma once

#include "platform/win32/resources.h"

extern const orv::res::ResourceTable kLinkMonitorResources;
