// The applet's icons 9002 to 9004, drawn by assets/applet_icon_generator.
#pragma once

#include "platform/win32/resources.h"

#include <span>

extern const std::span<const orv::res::IconResource> kAppletIconSet;
