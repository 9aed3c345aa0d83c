// The Windows 9x build of the packet driver is a dynamically loaded virtual
// device driver: opening "\\.\Lanvox9x.VXD" loads it when it is not loaded,
// and closing its last handle unloads it. Here the driver is the Lanvox
// service (lanvoxd), so the first open of that name starts the service
// through the service control, exactly as the NT build's loader does (an
// administrator's step: without those rights nothing starts and the open
// fails; lanvoxd gives up its privileges as on NT), and asks it to end once
// its last handle closes. A service that already runs (started at boot, by
// the NT build's loader or by hand) is used as it is and never stopped here.
#pragma once

#include "platform/lanvox/lanvox_device.h"

#include <memory>

namespace orv::lanvox {

// The argument that makes lanvoxd end when its last handle closes.
inline constexpr const char* kUntilLastCloseArgument = "--until-last-close";

// Starts the Lanvox service to end with its last handle, unless it runs.
// ERROR_SUCCESS once it serves; ERROR_SERVICE_ALREADY_RUNNING when another
// copy is starting or ending; else why it cannot start (ERROR_ACCESS_DENIED
// without an administrator's rights, ERROR_SERVICE_DOES_NOT_EXIST, ...).
DWORD startUntilLastClose();

// Opens the 9x device, loading the driver first when it is not loaded. Null,
// with error set, when it cannot be had: ERROR_FILE_NOT_FOUND when the driver
// is not loaded and cannot be (the caller may not start the service, or it
// does not start), ERROR_ACCESS_DENIED when the service refuses the caller.
std::shared_ptr<Device> openLoadingOnDemand(bool overlapped, DWORD& error);

} // namespace orv::lanvox
