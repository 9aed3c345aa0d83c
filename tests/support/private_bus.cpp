#include "tests/support/private_bus.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace orv::test {

std::unique_ptr<PrivateBus> PrivateBus::start(const std::filesystem::path& dir, std::string& why) {
    if (shell("command -v dbus-daemon").empty()) {
        why = "dbus-daemon is not installed";
        return nullptr;
    }
    std::filesystem::create_directories(dir);
    const std::filesystem::path socket = dir / "bus";
    std::unique_ptr<PrivateBus> bus(new PrivateBus);
    bus->m_address = "unix:path=" + socket.string();
    // The session configuration, so that services such as the accessibility
    // bus launcher are started on demand as on a desktop.
    bus->m_daemon = std::make_unique<Background>(std::vector<std::string>{
        "dbus-daemon", "--session", "--nofork", "--nosyslog", "--address=" + bus->m_address});
    if (!eventually([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(10))) {
        why = "dbus-daemon did not come up";
        return nullptr;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->m_address.c_str(), 1);
    return bus;
}

} // namespace orv::test
