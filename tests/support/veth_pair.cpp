#include "tests/support/veth_pair.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace orv::test {

namespace {

constexpr const char* kPeerEnd = "lvpeer";
// removeLeftovers skips these four characters to reach the pid, so its offset of 4 must change
// along with this text.
constexpr const char* kPrefix = "lvt-";

// True when the shell command exits with status 0. Output is discarded, so callers word their own
// error messages.
bool sh(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::optional<Mac> readMac(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    if (!(in >> text) || text.size() != 17)
        return std::nullopt;
    Mac mac{};
    // Byte i starts at character 3 * i: in 02:4f:56:aa:00:01, byte 2 comes from characters 6 and 7
    // and is 0x56.
    for (std::size_t i = 0; i < 6; ++i)
        mac[i] = static_cast<std::uint8_t>(std::stoul(text.substr(3 * i, 2), nullptr, 16));
    return mac;
}

// Namespaces named lvt-<pid>-<n> whose process is gone.
void removeLeftovers() {
    // With an error_code, a /run/netns that cannot be opened gives an empty loop instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kPrefix, 0) != 0)
            continue;
        const long pid = std::strtol(name.c_str() + 4, nullptr, 10);
        // Signal 0 only tests for existence. EPERM would mean a live process of another user, so
        // ESRCH alone counts as gone. Zero and negative pids address process groups and are kept
        // out.
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            sh("ip netns del " + name);
    }
}

// A raw socket on an interface of another namespace, made on a thread of its
// own so that this thread's namespace never changes.
int peerSocketIn(const std::string& ns, const std::string& interface) {
    int result = -1;
    // Joined before the function returns, so the by-reference captures stay valid and result is
    // set when it is read.
    std::thread([&] {
        const int nsFd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (nsFd < 0 || ::setns(nsFd, CLONE_NEWNET) != 0) {
            if (nsFd >= 0)
                ::close(nsFd);
            return;
        }
        ::close(nsFd);
        // A socket stays in the namespace where it was created, even after this thread ends.
        // Protocol 0 receives nothing until bind names ETH_P_ALL for the one interface.
        const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ALL);
        address.sll_ifindex = static_cast<int>(::if_nametoindex(interface.c_str()));
        if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            result = fd;
        else if (fd >= 0)
            ::close(fd);
    }).join();
    return result;
}

} // namespace

std::string namespaceTestsSkipReason() {
    const char* ci = std::getenv("CI");
    if (::geteuid() == 0 || (ci && std::string(ci) == "true"))
        return {};
    return "needs root to make network namespaces and veth pairs (run as root, or with CI=true)";
}

bool VethPair::setAdapterEndUp(bool up) const {
    return sh("ip link set " + m_adapterEnd + (up ? " up" : " down"));
}

std::unique_ptr<VethPair> VethPair::make(std::string& why) {
    removeLeftovers();
    static std::atomic<int> serial{0};
    const int n = serial++;
    auto pair = std::unique_ptr<VethPair>(new VethPair);
    pair->m_namespace = kPrefix + std::to_string(::getpid()) + "-" + std::to_string(n);
    // Linux allows 15 characters in an interface name; a seven-digit pid leaves four for the
    // serial.
    pair->m_adapterEnd = "lvt" + std::to_string(::getpid()) + "a" + std::to_string(n);
    // The 0x02 in the first byte marks a locally administered unicast address. The first pair gets
    // 02:4f:56:aa:00:01.
    pair->m_peerAddress = {0x02, 0x4F, 0x56, 0xAA, 0x00, static_cast<std::uint8_t>(n + 1)};
    char peerMac[18];
    std::snprintf(peerMac, sizeof peerMac, "%02x:%02x:%02x:%02x:%02x:%02x", pair->m_peerAddress[0],
                  pair->m_peerAddress[1], pair->m_peerAddress[2], pair->m_peerAddress[3],
                  pair->m_peerAddress[4], pair->m_peerAddress[5]);
    const std::string& ns = pair->m_namespace;
    const std::string& end = pair->m_adapterEnd;
    if (!sh("ip netns add " + ns)) {
        why = "ip netns add " + ns + " failed (is iproute2 installed, are we root?)";
        // The namespace was not made here, so the destructor must not try to delete it.
        pair->m_namespace.clear();
        return nullptr;
    }
    // Quiet links: no IPv6 chatter to wade through on either end.
    const bool made =
        sh("ip link add " + end + " type veth peer name " + kPeerEnd + " netns " + ns) &&
        sh("ip -n " + ns + " link set " + kPeerEnd + " address " + peerMac) &&
        sh("sysctl -qw net.ipv6.conf." + end + ".disable_ipv6=1") &&
        sh("ip netns exec " + ns + " sysctl -qw net.ipv6.conf." + kPeerEnd + ".disable_ipv6=1") &&
        sh("ip link set " + end + " up") && sh("ip -n " + ns + " link set " + kPeerEnd + " up");
    if (!made) {
        why = "cannot make the veth pair " + end + " / " + ns + ":" + kPeerEnd;
        return nullptr;
    }
    pair->m_peerSocket = peerSocketIn(ns, kPeerEnd);
    if (pair->m_peerSocket < 0) {
        why = "cannot open a raw socket on the peer's end";
        return nullptr;
    }
    return pair;
}

VethPair::~VethPair() {
    if (m_peerSocket >= 0)
        ::close(m_peerSocket);
    // Deleting the namespace deletes the peer's end, and with it the pair.
    if (!m_namespace.empty())
        sh("ip netns del " + m_namespace);
    // Usually the link went with the namespace; this command then fails and its result is ignored.
    if (!m_adapterEnd.empty())
        sh("ip link del " + m_adapterEnd);
}

const char* VethPair::peerEnd() {
    return kPeerEnd;
}

// All zeros when the address cannot be read.
Mac VethPair::adapterAddress() const {
    return readMac("/sys/class/net/" + m_adapterEnd + "/address").value_or(Mac{});
}

void VethPair::peerSend(std::span<const std::uint8_t> frame) const {
    (void)!::send(m_peerSocket, frame.data(), frame.size(), 0);
}

// Frames that wanted rejects are consumed, not kept for a later call.
std::optional<std::vector<std::uint8_t>>
VethPair::peerReceive(const std::function<bool(std::span<const std::uint8_t>)>& wanted,
                      std::chrono::milliseconds bound) const {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::vector<std::uint8_t> frame(65536);
    for (;;) {
        // Recomputed on each pass, so a stream of unwanted frames cannot stretch the bound.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd ready{m_peerSocket, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        sockaddr_ll from{};
        socklen_t fromSize = sizeof from;
        const ssize_t n = ::recvfrom(m_peerSocket, frame.data(), frame.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromSize);
        // A packet socket bound to ETH_P_ALL also sees what its own interface sends, peerSend's
        // frames included; these are dropped here.
        if (n <= 0 || from.sll_pkttype == PACKET_OUTGOING)
            continue;
        const std::span<const std::uint8_t> got(frame.data(), static_cast<std::size_t>(n));
        if (wanted(got))
            return std::vector<std::uint8_t>(got.begin(), got.end());
    }
}

std::vector<std::uint8_t> ethernetFrame(const Mac& destination, const Mac& source,
                                        std::uint16_t type, std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> frame(destination.begin(), destination.end());
    frame.insert(frame.end(), source.begin(), source.end());
    // EtherType goes out high byte first: 0x888E becomes 88 8E. No padding is added, so an empty
    // payload gives 14 bytes.
    frame.push_back(static_cast<std::uint8_t>(type >> 8));
    frame.push_back(static_cast<std::uint8_t>(type));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

} // namespace orv::test
