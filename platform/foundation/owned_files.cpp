/*
 * Opens or makes directories and files relative to an open directory, and clears away what stands
 * at a name and does not belong there. A caller starts with directoryAt, steps down with
 * subdirectory and ends with file, passing each descriptor to the next call. These last two try,
 * remove the wrong thing and try again, for kRounds rounds at most. An Fd closes its descriptor
 * when it goes, so early returns leak nothing, and the functions for existing entries change
 * nothing on disk.
 */
#include "platform/foundation/owned_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::owned {

namespace {

// Someone may keep putting things back at a name; a few rounds are enough
// for honest leftovers.
constexpr int kRounds = 3;

std::string failure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The link count matters because a file with a second hard link can also be reached by another
// name, perhaps outside this directory: a write or fchmod here would change it there too.
bool isOurFile(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid == ::geteuid();
}

// Removes the name (a link, never its target). False, with the reason, when it cannot.
bool removeName(int directory, const char* name, Opened& out) {
    // Described before the removal, while there is still something to look at.
    const std::string what = describe(directory, name);
    // A name that has vanished meanwhile is as good as removed. A real directory is not removed:
    // without AT_REMOVEDIR the call fails on it, and the caller gets the error.
    if (::unlinkat(directory, name, 0) != 0 && errno != ENOENT) {
        out.error = "cannot remove " + what + " in its place: " + std::strerror(errno);
        return false;
    }
    out.replaced = what;
    return true;
}

} // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
    // Without this test a move onto itself would close the descriptor that is to be kept.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

Fd::~Fd() {
    if (m_fd >= 0)
        ::close(m_fd);
}

int Fd::release() {
    const int fd = m_fd;
    // The caller owns the descriptor from here on; -1 leaves the destructor nothing to close.
    m_fd = -1;
    return fd;
}

Opened directoryAt(const std::string& path) {
    Opened out;
    out.fd = Fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!out.fd.valid())
        out.error = failure("cannot open the directory");
    return out;
}

Opened subdirectory(int parent, const char* name, mode_t mode) {
    Opened out;
    for (int round = 0; round < kRounds; ++round) {
        // EEXIST is the usual case once the directory has been made; what stands there is judged
        // by the open below.
        if (::mkdirat(parent, name, mode) != 0 && errno != EEXIST) {
            out.error = failure("cannot make the directory");
            return out;
        }
        out.fd = Fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (out.fd.valid())
            return out;
        // A link gives ELOOP, or ENOTDIR with O_DIRECTORY; a file ENOTDIR.
        if (errno != ELOOP && errno != ENOTDIR) {
            out.error = failure("cannot open the directory");
            return out;
        }
        if (!removeName(parent, name, out))
            return out;
    }
    out.error = "something keeps taking the directory's place";
    return out;
}

Fd existingSubdirectory(int parent, const char* name) {
    return Fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

Opened file(int directory, const char* name, int access, mode_t mode) {
    Opened out;
    for (int round = 0; round < kRounds; ++round) {
        struct stat info {};
        // A missing name fails the look and goes on to the open, which makes the file.
        if (::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !isOurFile(info)) {
            if (!removeName(directory, name, out))
                return out;
            continue;
        }
        // Non-blocking, so that a pipe put there between the look and the
        // open cannot hold us; found out by fstat below.
        Fd fd(::openat(directory, name,
                       access | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
        if (!fd.valid()) {
            // These can stem from something put there since the look: a link gives ELOOP, a socket
            // ENXIO, another owner's file EACCES. If the name holds our own file, the error is
            // final.
            if (errno == ELOOP || errno == ENXIO || errno == EACCES || errno == EPERM) {
                if (::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !isOurFile(info))
                    continue; // the next round removes it
            }
            out.error = failure("cannot open the file");
            return out;
        }
        if (::fstat(fd.get(), &info) != 0) {
            out.error = failure("cannot look at the file");
            return out;
        }
        // The open descriptor is judged, so exchanging the name afterwards cannot change the
        // answer. Leaving the round closes it, and the next round looks at the name again.
        if (!isOurFile(info))
            continue;
        // Non-blocking was wanted for the open alone; the other flags, such as O_APPEND, stay set.
        const int flags = ::fcntl(fd.get(), F_GETFL);
        if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
            out.error = failure("cannot set the file blocking");
            return out;
        }
        // The open gives `mode` to a new file only and cuts it by the umask: 0664 under umask 022
        // arrives as 0644. fchmod brings new and old files to the exact mode.
        if ((info.st_mode & 07777) != mode && ::fchmod(fd.get(), mode) != 0) {
            out.error = failure("cannot set the file's mode");
            return out;
        }
        out.fd = std::move(fd);
        return out;
    }
    out.error = "something keeps taking the file's place";
    return out;
}

Fd existingFile(int directory, const char* name) {
    Fd fd(::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    // Owner and link count are not tested, so the content may come from another account.
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return Fd();
    return fd;
}

std::string describe(int directory, const char* name) {
    struct stat info {};
    if (::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return "nothing";
    if (S_ISLNK(info.st_mode)) {
        char target[4096];
        // readlinkat writes no terminating zero, so the string is built from the count; a target
        // longer than 4095 bytes is cut.
        const ssize_t n = ::readlinkat(directory, name, target, sizeof target - 1);
        return "a symbolic link to " +
               (n >= 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string("?"));
    }
    if (S_ISDIR(info.st_mode))
        return "a directory";
    if (S_ISFIFO(info.st_mode))
        return "a pipe";
    if (S_ISSOCK(info.st_mode))
        return "a socket";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return "a device";
    std::string text = "a regular file";
    if (info.st_nlink > 1)
        text += " with " + std::to_string(info.st_nlink) + " links";
    if (info.st_uid != ::geteuid())
        text += ", owned by uid " + std::to_string(info.st_uid);
    return text;
}

} // namespace orv::owned
