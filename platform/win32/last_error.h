// The calling thread's last error code, as Win32 calls leave it on failure.
#pragma once

#include "platform/win32/win_types.h"

DWORD GetLastError();
void SetLastError(DWORD error);
