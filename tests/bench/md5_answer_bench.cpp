// How fast the supplicant answers an EAP-MD5 challenge, seen on the wire, next
// to wpa_supplicant against the same hostapd in the same run. hostapd (driver
// wired, EAP-MD5) sits on the peer's end of a veth pair; a packet socket on
// the station's end stamps every 802.1X frame in the kernel (as tcpdump does)
// and the time from each MD5-Challenge request to its response is taken from
// those stamps. Our supplicant runs as the end-to-end tests drive it: through
// the Lanvox service, the credentials dialog answered at once (the identity
// request waits for the user, the challenge does not, so only the challenge
// is timed). wpa_supplicant runs with the wired driver and its credentials in
// its configuration, re-authenticated through wpa_cli. Needs root and
// wpa_supplicant; prints the median, the 90th percentile and the ratio.
//
//   sudo build/default/bin/md5_answer_bench [--exchanges=N]
#include "tests/integration/supplicant_on_veth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <mutex>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

int g_exchanges = 50;

constexpr std::uint16_t kEtherTypePae = 0x888E;
constexpr std::uint8_t kEapRequest = 1;
constexpr std::uint8_t kEapResponse = 2;
constexpr std::uint8_t kEapTypeMd5 = 4;

// One 802.1X frame as the station's end saw it.
struct Seen {
    std::int64_t ns = 0;
    bool outgoing = false;
    std::uint8_t eapCode = 0;
    std::uint8_t eapId = 0;
    std::uint8_t eapType = 0; // 0 unless a request or response
};

// Every 802.1X frame in or out of one interface of this namespace, with the
// kernel's receive (or transmit tap) time stamp.
class Capture {
public:
    explicit Capture(const std::string& interface) {
        m_fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
        const int on = 1;
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ALL);
        address.sll_ifindex = static_cast<int>(::if_nametoindex(interface.c_str()));
        if (m_fd < 0 || ::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0 ||
            ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = -1;
            return;
        }
        m_thread = std::thread([this] { run(); });
    }
    ~Capture() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    bool ok() const { return m_fd >= 0; }
    std::vector<Seen> frames() const {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    std::size_t size() const {
        std::lock_guard lock(m_mutex);
        return m_frames.size();
    }

private:
    void run() {
        std::array<std::uint8_t, 2048> frame;
        std::array<char, 256> control;
        while (!m_stop) {
            pollfd ready{m_fd, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            sockaddr_ll from{};
            iovec part{frame.data(), frame.size()};
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof from;
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control.data();
            message.msg_controllen = control.size();
            const ssize_t n = ::recvmsg(m_fd, &message, MSG_DONTWAIT);
            if (n < 18 || (frame[12] << 8 | frame[13]) != kEtherTypePae)
                continue;
            Seen seen;
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec stamp{};
                    std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                    seen.ns = std::int64_t{stamp.tv_sec} * 1'000'000'000 + stamp.tv_nsec;
                }
            }
            seen.outgoing = from.sll_pkttype == PACKET_OUTGOING;
            // EAPOL-Packet (type 0) carrying EAP: code, identifier, and the
            // type of a request or response.
            if (frame[15] == 0 && n >= 22) {
                seen.eapCode = frame[18];
                seen.eapId = frame[19];
                if ((seen.eapCode == kEapRequest || seen.eapCode == kEapResponse) && n >= 23)
                    seen.eapType = frame[22];
            }
            std::lock_guard lock(m_mutex);
            m_frames.push_back(seen);
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<Seen> m_frames;
};

// Microseconds from each MD5-Challenge request received to the MD5 response
// with its identifier that left next, over frames [from, to).
std::vector<double> challengeAnswers(const std::vector<Seen>& frames, std::size_t from,
                                     std::size_t to) {
    std::vector<double> us;
    to = std::min(to, frames.size());
    for (std::size_t i = from; i < to; ++i) {
        const Seen& request = frames[i];
        if (request.outgoing || request.eapCode != kEapRequest || request.eapType != kEapTypeMd5)
            continue;
        for (std::size_t j = i + 1; j < to; ++j) {
            const Seen& next = frames[j];
            if (!next.outgoing && next.eapCode == kEapRequest)
                break; // asked again (or anew) before an answer left
            if (next.outgoing && next.eapCode == kEapResponse && next.eapId == request.eapId &&
                next.eapType == kEapTypeMd5) {
                us.push_back(static_cast<double>(next.ns - request.ns) / 1000.0);
                break;
            }
        }
    }
    return us;
}

struct Summary {
    double median = 0;
    double p90 = 0;
    double min = 0;
    double max = 0;
};

Summary summarize(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    if (us.empty())
        return {};
    const auto rank = [&](double q) {
        const auto index = static_cast<std::size_t>(q * static_cast<double>(us.size() - 1) + 0.5);
        return us[std::min(index, us.size() - 1)];
    };
    return {rank(0.5), rank(0.9), us.front(), us.back()};
}

void print(const char* who, const std::vector<double>& us) {
    const Summary s = summarize(us);
    std::printf("%-16s %3zu challenges: median %7.1f us, p90 %7.1f us, min %7.1f us, "
                "max %8.1f us\n",
                who, us.size(), s.median, s.p90, s.min, s.max);
}

// wpa_supplicant on the station's end, its credentials in its configuration.
class WpaSupplicant {
public:
    WpaSupplicant(const std::filesystem::path& dir, const std::string& interface)
        : m_dir(dir), m_interface(interface) {
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "wpa.conf") << "ctrl_interface=" << (dir / "ctrl").string() << "\n"
                                        << "eapol_version=1\n"
                                        << "ap_scan=0\n"
                                        << "network={\n"
                                        << "  key_mgmt=IEEE8021X\n"
                                        << "  eap=MD5\n"
                                        << "  identity=\"alice\"\n"
                                        << "  password=\"secret\"\n"
                                        << "  eapol_flags=0\n"
                                        << "}\n";
        const std::string conf = (dir / "wpa.conf").string();
        const std::string log = (dir / "wpa.log").string();
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                ::dup2(fd, STDOUT_FILENO);
                ::dup2(fd, STDERR_FILENO);
            }
            ::execlp("wpa_supplicant", "wpa_supplicant", "-D", "wired", "-i", interface.c_str(),
                     "-c", conf.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~WpaSupplicant() {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    WpaSupplicant(const WpaSupplicant&) = delete;
    WpaSupplicant& operator=(const WpaSupplicant&) = delete;

    bool running() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }
    // A new authentication: wpa_supplicant sends EAPOL-Start.
    bool reauthenticate() const {
        const std::string command = "wpa_cli -p " + (m_dir / "ctrl").string() + " -i " +
                                    m_interface + " reauthenticate >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
    std::string log() const {
        std::ifstream in(m_dir / "wpa.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path m_dir;
    std::string m_interface;
    pid_t m_pid = -1;
};

bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

class Md5AnswerBench : public orv::test::SupplicantOnVeth {};

TEST_F(Md5AnswerBench, ChallengeToResponseOnTheWire) {
    if (std::system("command -v wpa_supplicant >/dev/null && command -v wpa_cli >/dev/null") != 0)
        GTEST_SKIP() << "wpa_supplicant and wpa_cli are needed (package wpasupplicant)";
    Capture capture(veth->adapterEnd());
    ASSERT_TRUE(capture.ok()) << std::strerror(errno);
    answerer.setInterval(1);

    // Ours, a new CSupplicant for each exchange.
    for (int run = 0; run < g_exchanges; ++run) {
        startSupplicant();
        ASSERT_TRUE(waitFor([&] {
            return supplicant->paeState == PaeState::Authenticated && supplicant->suppStatus == 1;
        })) << "supplicant, run "
            << run;
        orv::test::Worker stopper([&] { return supplicant->cleanup_eapol(); });
        ASSERT_TRUE(stopper.waitProcessingEvents());
        supplicant.reset();
    }
    ASSERT_TRUE(waitUntil([&] {
        return challengeAnswers(capture.frames(), 0, SIZE_MAX).size() >=
               static_cast<std::size_t>(g_exchanges);
    }));
    answerer.stop();
    adapter->Close();
    adapter.reset();
    ASSERT_TRUE(orv::test::stopLanvox());
    lanvoxStarted = false;
    const std::size_t split = capture.size();

    // wpa_supplicant on the same end against the same hostapd.
    WpaSupplicant wpa(root.path() / "wpa", veth->adapterEnd());
    const auto answered = [&] {
        return challengeAnswers(capture.frames(), split, SIZE_MAX).size();
    };
    const auto successes = [&] {
        const auto frames = capture.frames();
        return std::count_if(frames.begin() + static_cast<std::ptrdiff_t>(split), frames.end(),
                             [](const Seen& seen) { return !seen.outgoing && seen.eapCode == 3; });
    };
    ASSERT_TRUE(waitUntil([&] { return answered() >= 1; })) << wpa.log();
    for (int run = 1; run < g_exchanges; ++run) {
        // Once the outcome came, ask again.
        ASSERT_TRUE(waitUntil([&] { return successes() >= run; })) << wpa.log();
        // An EAPOL-Start that crosses the end of the last exchange may go
        // unanswered: ask again after a while.
        bool more = false;
        for (int attempt = 0; attempt < 5 && !more; ++attempt) {
            ASSERT_TRUE(wpa.reauthenticate()) << wpa.log();
            more = waitUntil([&] { return answered() > static_cast<std::size_t>(run); },
                             std::chrono::seconds(4));
        }
        ASSERT_TRUE(more) << "wpa_supplicant, run " << run << "\n" << wpa.log();
    }
    ASSERT_TRUE(wpa.running()) << wpa.log();

    const auto frames = capture.frames();
    const auto ours = challengeAnswers(frames, 0, split);
    const auto theirs = challengeAnswers(frames, split, frames.size());
    print("supplicant", ours);
    print("wpa_supplicant", theirs);
    const Summary a = summarize(ours);
    const Summary b = summarize(theirs);
    if (b.median > 0 && b.p90 > 0)
        std::printf("ratio (ours / wpa_supplicant): median %.2fx, p90 %.2fx\n", a.median / b.median,
                    a.p90 / b.p90);
    if (std::getenv("MD5_ANSWER_BENCH_ALL")) {
        for (double us : ours)
            std::printf("ours %.1f\n", us);
        for (double us : theirs)
            std::printf("wpa %.1f\n", us);
    }
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--exchanges=", 12) == 0)
            g_exchanges = std::max(1, std::atoi(argv[i] + 12));
    return RUN_ALL_TESTS();
}
