#include "platform/win32/hive_watch.h"

#include "platform/foundation/hive_trust.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace orv::reg {
namespace {

// A store's file written, made, removed or replaced, or its rights changed;
// the folder itself removed or moved.
constexpr std::uint32_t kFolderEvents = IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE |
                                        IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                        IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

HiveWatch::HiveWatch(HKEY hive) {
    const std::string file = hiveFilePath(hive);
    m_folders.push_back({std::filesystem::path(file).parent_path().string()});
    if (hive == HKEY_LOCAL_MACHINE)
        m_folders.push_back({std::filesystem::path(memberStorePath(file)).parent_path().string()});
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_covered = watchFolders();
}

HiveWatch::~HiveWatch() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool HiveWatch::watchFolders() {
    if (m_fd < 0)
        return false;
    bool covered = true;
    bool aboveWatched = false; // the folder before this one, where it would be made
    for (Folder& folder : m_folders) {
        if (folder.watch < 0)
            folder.watch = ::inotify_add_watch(m_fd, folder.path.c_str(), kFolderEvents);
        // A missing store folder is covered by the watch of the folder it
        // would be made in: its making is a change there. So is one this
        // user may not read (the member store's, for a user outside its
        // group): nothing in it can change what this user reads, and its
        // rights changing is a change in the folder above.
        if (folder.watch < 0 && !((errno == ENOENT || errno == EACCES) && aboveWatched))
            covered = false;
        aboveWatched = folder.watch >= 0;
    }
    return covered;
}

bool HiveWatch::changed() {
    bool moved = m_first;
    m_first = false;
    if (m_fd < 0)
        return true;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // EAGAIN: nothing more has happened
        moved = true;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            // The folder went (removed, moved away, unmounted): whatever now
            // lies at its path is watched anew.
            if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))
                for (Folder& folder : m_folders)
                    if (folder.watch == event.wd && event.wd >= 0) {
                        ::inotify_rm_watch(m_fd, folder.watch);
                        folder.watch = -1;
                    }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        }
    }
    // After a change, or while not covered: a folder made or back since is
    // watched from now on, before the caller reads the hive again. Until the
    // look that covers them all, changes may have gone unseen.
    const bool wasCovered = m_covered;
    if (moved || !m_covered)
        m_covered = watchFolders();
    return moved || !wasCovered || !m_covered;
}

} // namespace orv::reg
