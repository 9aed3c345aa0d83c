// Device-change notification, machine-wide: whoever changes the device
// database raises it; windows that subscribe receive it on their GUI thread.
#pragma once

#include <filesystem>

namespace orv {

// The file under the machine root that every change touches; subscribers
// watch it with inotify.
std::filesystem::path deviceChangeFile();

// Tells every subscriber of the machine that the devices changed. Returns
// false when the machine root cannot be written.
bool raiseDeviceChange();

} // namespace orv
