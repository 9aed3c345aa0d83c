// A D-Bus session bus of the test's own: what programs register on it (a
// tray item, an accessibility bus) is seen by the test alone.
#pragma once

#include "tests/support/desktop_session.h"

#include <filesystem>
#include <memory>
#include <string>

namespace orv::test {

class PrivateBus {
public:
    // Null, with the reason in why, when dbus-daemon is missing or does not
    // come up. Sets DBUS_SESSION_BUS_ADDRESS for the programs started later.
    static std::unique_ptr<PrivateBus> start(const std::filesystem::path& dir, std::string& why);
    const std::string& address() const { return m_address; }

private:
    PrivateBus() = default;
    std::unique_ptr<Background> m_daemon;
    std::string m_address;
};

} // namespace orv::test
