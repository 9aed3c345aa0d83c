// hostapd as the authenticator of supplicant tests: driver "wired", its own
// EAP server with an EAP-MD5 user file, run in the peer's network namespace of
// a veth pair. Its output goes to a log file; it is ended on destruction.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>

namespace orv::test {

class HostapdPeer {
public:
    // Null, with the reason in why, when hostapd cannot be started.
    static std::unique_ptr<HostapdPeer> start(const std::string& netns,
                                              const std::string& interface,
                                              const std::filesystem::path& dir,
                                              const std::string& user, const std::string& password,
                                              std::string& why, int reauthenticateSeconds = 0);
    ~HostapdPeer();
    HostapdPeer(const HostapdPeer&) = delete;
    HostapdPeer& operator=(const HostapdPeer&) = delete;

    // One control-interface command (hostapd_cli), its output.
    std::string command(const std::string& line) const;
    // Whether hostapd reports the station authorized (its STA flags).
    bool authorized(const std::string& station) const;
    std::string log() const;

private:
    HostapdPeer() = default;
    pid_t m_pid = -1;
    std::string m_interface;
    std::filesystem::path m_dir;
};

} // namespace orv::test
