/*
 * Runs hostapd as a child process in a network namespace and questions it through hostapd_cli.
 * start() writes the user file and the configuration, forks, and then polls with command() until
 * the daemon answers or ends. The child's output goes to a file that log() reads back, which also
 * supplies the reason when a started daemon fails to come up. The destructor ends the process that
 * m_pid names, so a start given up halfway is cleaned up by dropping the object.
 */
#include "tests/support/hostapd_peer.h"

#include "tests/support/run_program.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orv::test {

namespace {

// A shell runs the command, so redirections in it work. The exit status is dropped and a failed
// popen gives an empty string: callers judge by the text alone.
std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 512> chunk{};
        while (std::fgets(chunk.data(), chunk.size(), pipe))
            text += chunk.data();
        ::pclose(pipe);
    }
    return text;
}

} // namespace

std::unique_ptr<HostapdPeer>
HostapdPeer::start(const std::string& netns, const std::string& interface,
                   const std::filesystem::path& dir, const std::string& user,
                   const std::string& password, std::string& why, int reauthenticateSeconds) {
    auto peer = std::unique_ptr<HostapdPeer>(new HostapdPeer);
    peer->m_interface = interface;
    peer->m_dir = dir;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "hostapd.eap_user") << "\"" << user << "\" MD5 \"" << password << "\"\n";
    std::ofstream(dir / "hostapd.conf")
        << "interface=" << interface << "\n"
        << "driver=wired\n"
        << "ctrl_interface=" << (dir / "ctrl").string() << "\n"
        << "ieee8021x=1\n"
        << "eapol_version=1\n"
        << "eap_server=1\n"
        << "eap_user_file=" << (dir / "hostapd.eap_user").string() << "\n"
        << "use_pae_group_addr=0\n"
        << "logger_stdout=-1\n"
        << "logger_stdout_level=0\n";
    // The stream above was a temporary and is closed by now, so this line lands after the others.
    if (reauthenticateSeconds > 0)
        std::ofstream(dir / "hostapd.conf", std::ios::app)
            << "eap_reauth_period=" << reauthenticateSeconds << "\n";
    const std::string conf = (dir / "hostapd.conf").string();
    const std::string log = (dir / "hostapd.log").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
        }
        ::execlp("ip", "ip", "netns", "exec", netns.c_str(), "hostapd", "-dd", "-t", conf.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid < 0) {
        why = "fork failed";
        return nullptr;
    }
    // From here on the peer's destructor ends the child, also when the loop below runs out.
    peer->m_pid = pid;
    // Ready once its control interface answers; a generous bound.
    for (int i = 0; i < 200; ++i) {
        if (peer->command("ping").find("PONG") != std::string::npos)
            return peer;
        int status = 0;
        // The child is reaped here, so m_pid is cleared: the destructor would otherwise signal a
        // number that another process may have by then. A failed exec (status 127) also ends here.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            peer->m_pid = -1;
            why = "hostapd ended at start:\n" + peer->log();
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why = "hostapd did not answer on its control interface:\n" + peer->log();
    return nullptr;
}

HostapdPeer::~HostapdPeer() {
    stopChild(m_pid);
}

// Needs no switch of namespace, since the control interface is a socket in the file system.
std::string HostapdPeer::command(const std::string& line) const {
    return output("hostapd_cli -p " + (m_dir / "ctrl").string() + " -i " + m_interface + " " +
                  line + " 2>&1");
}

bool HostapdPeer::authorized(const std::string& station) const {
    return command("sta " + station).find("[AUTHORIZED]") != std::string::npos;
}

std::string HostapdPeer::log() const {
    std::ifstream in(m_dir / "hostapd.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace orv::test
