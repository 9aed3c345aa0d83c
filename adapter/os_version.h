// The Windows version record that the link monitor reads once at start-up;
// adapter discovery and the packet driver loader take their decisions from it.
#pragma once

#include "platform/win32/winver.h"

extern OSVERSIONINFOA g_OsVersion;

// Reads the record from the machine (done by the view's construction).
void ReadOsVersion();

// The NT family (2000, XP) rather than Windows 9x/Me.
bool IsNtPlatform();
