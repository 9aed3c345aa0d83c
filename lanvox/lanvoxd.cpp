// lanvoxd: the Lanvox packet driver as a service process. It serves the
// packet driver's device handles of the machine root named by ORV_ROOT (see
// server.h and platform/lanvox_wire.h) and holds the only privilege raw
// frames need (see privileges.h). Started by the service control (which
// passes ORV_SERVICE_READY_FD) or by systemd (lanvox.service); SIGTERM stops it.
#include "lanvox/privileges.h"
#include "lanvox/server.h"
#include "platform/machine_root.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

int fail(const std::string& message) {
    std::cerr << "lanvoxd: " << message << std::endl;
    return 1;
}

// Tells whoever started the service that it serves now.
void signalReady() {
    const char* text = std::getenv("ORV_SERVICE_READY_FD");
    if (!text)
        return;
    char* end = nullptr;
    const long fd = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || fd < 0 || fd > 1024)
        return;
    (void)!::write(static_cast<int>(fd), "r", 1);
    ::close(static_cast<int>(fd));
}

} // namespace

int main() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    const int signalFd = ::signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd < 0)
        return fail("signalfd failed");

    const auto root = orv::machineRoot();
    orv::lanvox::Account owner;
    if (!orv::lanvox::ownerOf(root.string(), owner))
        return fail("cannot read the machine root " + root.string());

    orv::lanvox::Server server;
    if (const std::string error = server.listen(owner); !error.empty())
        return fail(error);
    if (const std::string error = orv::lanvox::keepOnlyRawFrames(owner); !error.empty())
        return fail("cannot give up privileges: " + error);
    if (!orv::lanvox::hasRawFrameCapability())
        std::cerr << "lanvoxd: running without CAP_NET_RAW: adapters cannot be opened" << std::endl;
    signalReady();
    server.run(signalFd);
    ::close(signalFd);
    return 0;
}
