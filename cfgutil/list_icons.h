// The site survey list's icons 138 (a station: an ad hoc network) and 139 (an
// access point: an infrastructure network) at 16 and 32 pixels, drawn by
// assets/list_icon_generator at build time.
#pragma once

#include "platform/win32/resources.h"

#include <span>

extern const std::span<const orv::res::IconResource> kListIconSet;
