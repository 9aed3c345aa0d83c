// Directories and files of our own inside a directory that a less trusted
// account may write to. The machine root belongs to an account, while the
// service control (run by an administrator) and the packet driver service
// keep their files in it: a symbolic link planted there must never turn their
// rights into a write, chown or chmod of whatever the link names.
//
// Every step is relative to the descriptor of a directory opened without
// following links (openat, mkdirat, unlinkat with O_NOFOLLOW/O_DIRECTORY), is
// checked with fstat, and changes a mode with fchmod only. What stands where
// one of ours belongs and is not ours (a symbolic link, a pipe, a device, a
// socket, a file with other hard links or of another owner) is removed - the
// name, never what it points to - and a fresh one is made; the caller learns
// what was replaced so that it can say so.
#pragma once

#include <string>
#include <sys/types.h>

namespace orv::owned {

// An open descriptor, closed on destruction.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();

private:
    int m_fd = -1;
};

struct Opened {
    Fd fd;                // not valid when it failed
    std::string replaced; // what stood at the name and was removed, else empty
    std::string error;    // why it failed, else empty
};

// The directory at `path` as configured: whoever configures the path chooses
// it, links in it included. Read-only; for *at calls and fstat.
Opened directoryAt(const std::string& path);

// The sub-directory `name` of the directory `parent`, made with `mode` (less
// the umask) when missing. Anything but a directory at the name is replaced.
// A directory of another owner is taken as it is: nothing in it is followed.
Opened subdirectory(int parent, const char* name, mode_t mode);

// An existing sub-directory, never made: not valid when missing or not a directory.
Fd existingSubdirectory(int parent, const char* name);

// The regular file `name` in `directory`, opened with `access` (O_RDONLY,
// O_WRONLY or O_RDWR, with O_APPEND if wanted) and made when missing; its
// mode becomes `mode`. What is there and is not a regular file with one link
// owned by this process's effective user is replaced.
Opened file(int directory, const char* name, int access, mode_t mode);

// An existing regular file, read-only, for looking at a file another process
// made: nothing is made or removed; not valid when missing or not a regular file.
Fd existingFile(int directory, const char* name);

// What stands at the name, for messages: "a symbolic link to /etc/passwd",
// "a directory", "a regular file with 2 links, owned by uid 0", "nothing".
std::string describe(int directory, const char* name);

} // namespace orv::owned
