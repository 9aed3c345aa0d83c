#include "platform/win32/device_change.h"

#include "platform/foundation/machine_root.h"

#include <fcntl.h>
#include <unistd.h>

namespace orv {

std::filesystem::path deviceChangeFile() {
    return machineRoot() / "devicechange";
}

bool raiseDeviceChange() {
    // One byte appended is one change: watchers see IN_MODIFY however quickly
    // changes follow each other, and the file's size counts them.
    const int fd =
        ::open(deviceChangeFile().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, "c", 1) == 1;
    ::close(fd);
    return written;
}

} // namespace orv
