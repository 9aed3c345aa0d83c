// An Orventa adapter bound to the loopback interface: for tests where what
// counts is the device database and the virtual adapter, not frames on a link.
#pragma once

#include "tools/device_install.h"

#include <string>

namespace orv::test {

inline devinstall::InstallRequest loopbackAdapter(const std::string& name = "wlan0") {
    devinstall::InstallRequest request;
    request.name = name;
    request.interfaceName = "lo";
    return request;
}

inline devinstall::Result installOnLoopback(const std::string& name = "wlan0") {
    return devinstall::install(loopbackAdapter(name));
}

} // namespace orv::test
