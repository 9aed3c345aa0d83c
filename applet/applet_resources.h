// The connect applet's own resources: its two strings, the connect dialog
// 9005 and the icons 9002 to 9004. A language library "CplLang.dll" that
// loads replaces all of them.
#pragma once

#include "platform/win32/resources.h"

const orv::res::ResourceTable& AppletResources();
