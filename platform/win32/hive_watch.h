// Whether a hive may have changed since the last look, for a reader that
// keeps what it derived from the hive (the stand-in for RegNotifyChangeKeyValue,
// for a whole hive). The folders of the hive's stores are watched with
// inotify: a commit by any process writes a store's file, and the kernel
// queues the event before the write returns, so a change committed just
// before a look is seen by it. A look costs one read of the watch, without
// building the hive's paths or touching its files.
#pragma once

#include "platform/win32/registry.h"

#include <string>
#include <vector>

namespace orv::reg {

class HiveWatch {
public:
    // Watches the hive's files as the current roots place them.
    explicit HiveWatch(HKEY hive);
    ~HiveWatch();
    HiveWatch(const HiveWatch&) = delete;
    HiveWatch& operator=(const HiveWatch&) = delete;

    // True at the first call, after anything changed in the hive's folders
    // since the last call, and at every call while a folder cannot be
    // watched (missing or not readable with no watched folder above it).
    bool changed();

private:
    struct Folder {
        std::string path;
        int watch = -1;
    };
    // Watches the folders not watched yet; false while one is not covered.
    bool watchFolders();

    int m_fd = -1;
    std::vector<Folder> m_folders; // a store's folder after the folder it lies in
    bool m_covered = false;
    bool m_first = true;
};

} // namespace orv::reg
