#include "platform/win32/device_change.h"

#include "platform/foundation/machine_root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

std::filesystem::path deviceChangeFile() {
    return machineRoot() / "devicechange";
}

bool raiseDeviceChange() {
    // One byte appended is one change: watchers see IN_MODIFY however quickly
    // changes follow each other, and the file's size counts them.
    // Root raises it too: a link planted at the name is never followed, and
    // what is not a regular file (a FIFO would hold the writer) is not used.
    const int fd = ::open(deviceChangeFile().c_str(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    const bool written = ::write(fd, "c", 1) == 1;
    ::close(fd);
    return written;
}

} // namespace orv
