// The configuration utility's own resources: its pages, dialogs, icons and
// face bitmaps.
#pragma once

#include "platform/win32/resources.h"

const orv::res::ResourceTable& CfgUtilResources();
