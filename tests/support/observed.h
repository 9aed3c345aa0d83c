// What tests read to see what happened: how often a line came in a log, a
// field of a process's status.
#pragma once

#include <fstream>
#include <string>
#include <sys/types.h>

namespace orv::test {

// How often `needle` occurs in `text`.
inline int occurrences(const std::string& text, const std::string& needle) {
    int count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// A field of /proc/<pid>/status, as a number (VmRSS in kB, Threads); -1 when missing.
inline long statusField(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(name + ":"))
            return std::stol(line.substr(name.size() + 1));
    return -1;
}

} // namespace orv::test
