// A service that systemd runs. On an installed machine booted with systemd
// the packet service is the package's unit (lanvox.service for "Lanvox"):
// the service control then asks systemd whether it runs and to start or stop
// it, and never runs the service's program itself, so that no desktop user
// starts a second copy beside the system's. A build tree's programs, and a
// machine without systemd, keep the service control's own way.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orv::systemd {

// Where systemd lives; the machine's own unless a test gives another.
struct Layout {
    std::filesystem::path booted = "/run/systemd/system"; // a directory while systemd is PID 1
    std::vector<std::filesystem::path> unitDirectories{
        "/etc/systemd/system", "/run/systemd/system", "/usr/lib/systemd/system",
        "/lib/systemd/system"};
    std::vector<std::filesystem::path> systemctl{"/usr/bin/systemctl", "/bin/systemctl"};
};

void setLayoutForTesting(const Layout& layout);

// The unit that runs the service `name` with the program `program`: on a
// machine that systemd runs, for a program that is not one of a build tree,
// when a unit "<name in lower case>.service" is installed. Else nothing.
std::optional<std::string> unitOf(const std::string& name, const std::filesystem::path& program);

// Whether systemd has the unit active (running, or started and not ended).
bool isActive(const std::string& unit);

// Asks systemd to start or stop the unit, without asking for a password:
// true when systemd did it, false when it refused (not allowed) or failed.
bool start(const std::string& unit);
bool stop(const std::string& unit);

} // namespace orv::systemd
