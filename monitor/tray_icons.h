// The tray's icons 128 and 130 to 138, drawn by assets/tray_icon_generator.
#pragma once

#include "platform/win32/resources.h"

#include <span>

extern const std::span<const orv::res::IconResource> kTrayIconSet;
