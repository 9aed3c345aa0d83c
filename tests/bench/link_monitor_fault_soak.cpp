// Fault soak of QZ-Wake, as a user meets faults: N adapters on N veth pairs,
// each in range of its own hostapd (EAP-MD5, re-authenticating every 20 s),
// QZ-Wake on a virtual display with a tray, every dialog answered as a user
// would (xdotool). For the given time, faults of each kind, one at a time on
// a random adapter, in a random order, a random pause apart:
//   kill      kill -9 of the packet service lanvoxd (every adapter is hit)
//   unplug    the adapter unplugged, plugged in again 2 s later
//   burst     200 malformed EAPOL frames from the authenticator's address
//   restart   the authenticator restarted; as an access point that restarts
//             drops its stations, the adapter associates again once it is up
//   link      the adapter's interface down, up again 3 s later
// A fault is recovered once every adapter it hit has authenticated anew
// (hostapd's "authenticated") and is authorized; its recovery time runs from
// the moment the fault is over (the kill, the plug, the last frame, the new
// authenticator, the link up). A burst changes nothing: the station stays
// authorized, no dialog comes, and its time is to the next re-authentication.
// Every 30 s a sample: QZ-Wake alive, VmRSS, threads, descriptors, dialogs,
// each station's authorization. At the end a verdict per fault kind (count,
// recovered, median and max recovery) and QZ-Wake's growth; exit status 0
// when every fault recovered, memory grew by at most 1 MiB, and threads and
// descriptors are as at the start.
// Needs root (veth pairs in network namespaces) and the desktop tools.
//   sudo build/default/bin/link_monitor_fault_soak [MINUTES [ADAPTERS [SEED]]]   (10, 4)
#include "orvlib/OrvLib.h"
#include "orvlib/scenario_file.h"
#include "orvlib/virtual_adapter.h"
#include "tests/integration/supplicant_on_veth.h"
#include "tests/support/desktop_session.h"
#include "tests/support/lanvox_support.h"
#include "tests/support/scenario_text.h"
#include "tests/support/temp_root.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using orv::test::shell;

constexpr int kReauthenticateSeconds = 20;
constexpr int kBurstFrames = 200;
constexpr auto kSampleEvery = 30s;
constexpr auto kRecoveryBound = 90s;
constexpr const char* kUser = "alice";
constexpr const char* kPassword = "secret";

enum class Fault { Kill, Unplug, Burst, Restart, Link };
constexpr Fault kFaults[] = {Fault::Kill, Fault::Unplug, Fault::Burst, Fault::Restart, Fault::Link};

const char* nameOf(Fault fault) {
    switch (fault) {
    case Fault::Kill:
        return "kill -9 lanvoxd";
    case Fault::Unplug:
        return "unplug/plug";
    case Fault::Burst:
        return "malformed EAPOL burst";
    case Fault::Restart:
        return "authenticator restart";
    case Fault::Link:
        return "link down 3 s/up";
    }
    return "?";
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

long statusField(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

long descriptors(pid_t pid) {
    std::error_code error;
    long count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd",
                                                       error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return error ? -1 : count;
}

bool alive(pid_t pid) {
    return pid > 0 && ::kill(pid, 0) == 0 && statusField(pid, "Threads") > 0;
}

// Counts hostapd's completed authentications in its log, reading only what
// was added since the last look.
class AuthenticationCount {
public:
    explicit AuthenticationCount(std::filesystem::path log) : m_log(std::move(log)) {}
    int now() {
        std::ifstream in(m_log, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(m_offset));
        std::string added((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        m_offset += added.size();
        m_tail += added;
        static const std::string kMark = "authenticated - EAP type";
        std::size_t at = 0;
        for (std::size_t found; (found = m_tail.find(kMark, at)) != std::string::npos;
             at = found + kMark.size())
            ++m_count;
        // Keep what could be the start of a mark cut at the end.
        const std::size_t keep = std::max(at, m_tail.size() > kMark.size()
                                                  ? m_tail.size() - kMark.size()
                                                  : std::size_t{0});
        m_tail.erase(0, keep);
        return m_count;
    }

private:
    std::filesystem::path m_log;
    std::size_t m_offset = 0;
    std::string m_tail;
    int m_count = 0;
};

struct Station {
    std::string name;   // install name, wlan<i>
    std::string ssid;   // its network
    std::string driver; // driver key
    std::unique_ptr<orv::test::VethPair> veth;
    std::unique_ptr<orv::test::HostapdPeer> hostapd;
    std::unique_ptr<AuthenticationCount> authentications;
    int generation = 0; // hostapd starts, each logging to a folder of its own

    std::string mac() const { return orv::test::macText(veth->adapterAddress()); }
    bool authorized() const { return hostapd && hostapd->authorized(mac()); }
};

// The networks in range: one per station, its authenticator's address as BSSID.
std::string scenario(const std::vector<Station>& stations) {
    std::vector<std::pair<std::string, orv::test::Mac>> networks;
    for (const Station& station : stations)
        networks.emplace_back(station.ssid, station.veth->peerAddress());
    return orv::test::eapolScenario("fault soak", networks);
}

// The user: answers every credentials dialog and outcome box, counting the dialogs.
class User {
public:
    User() : m_thread([this] { run(); }) {}
    ~User() {
        m_stop = true;
        m_thread.join();
    }
    int dialogs() const { return m_dialogs; }

private:
    static std::vector<std::string> windows(const std::string& titleStart) {
        std::istringstream ids(
            shell("xdotool search --onlyvisible --name '^" + titleStart + "' 2>/dev/null"));
        std::vector<std::string> found;
        for (std::string id; ids >> id;)
            found.push_back(id);
        return found;
    }
    void run() {
        std::map<std::string, Clock::time_point> answered; // a dialog closing may linger a moment
        while (!m_stop) {
            for (const std::string& dialog : windows("EAP-MD5 Authentication")) {
                const auto it = answered.find(dialog);
                if (it != answered.end() && Clock::now() - it->second < 5s)
                    continue;
                if (it == answered.end())
                    ++m_dialogs;
                answered[dialog] = Clock::now();
                // Typed into the dialog with the keyboard focus, as a person does.
                shell("xdotool windowfocus --sync " + dialog + " type --delay 10 '" + kUser +
                      "'; xdotool key Tab; xdotool type --delay 10 '" + kPassword +
                      "'; xdotool key Return");
            }
            for (const char* caption : {"EAP Message", "EAP Authentication"})
                for (const std::string& box : windows(caption))
                    shell("xdotool windowfocus --sync " + box + " key Return 2>/dev/null");
            std::this_thread::sleep_for(200ms);
        }
    }
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_dialogs{0};
    std::thread m_thread;
};

// EAPOL frames from the authenticator to the station, each malformed in its
// own way: cut in its header, an EAPOL length beyond the frame, an EAP length
// out of bounds, an MD5 value size beyond the packet, a key descriptor cut.
std::vector<std::vector<std::uint8_t>> malformedFrames(const Station& station, std::mt19937& random) {
    std::vector<std::vector<std::uint8_t>> frames;
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < kBurstFrames; ++i) {
        std::vector<std::uint8_t> body;
        const auto noise = [&](std::size_t n) {
            for (std::size_t k = 0; k < n; ++k)
                body.push_back(static_cast<std::uint8_t>(byte(random)));
        };
        switch (i % 5) {
        case 0: // EAPOL header cut short
            body = {0x01};
            noise(static_cast<std::size_t>(byte(random) % 3));
            break;
        case 1: { // EAPOL length beyond the frame
            const std::uint16_t claimed = static_cast<std::uint16_t>(200 + byte(random) * 4);
            body = {0x01, 0x00, static_cast<std::uint8_t>(claimed >> 8),
                    static_cast<std::uint8_t>(claimed)};
            noise(20);
            break;
        }
        case 2: { // EAP length below its header or beyond the EAPOL body
            const bool small = byte(random) % 2 == 0;
            const std::uint16_t eapLength = small ? static_cast<std::uint16_t>(byte(random) % 4)
                                                  : static_cast<std::uint16_t>(60 + byte(random));
            body = {0x01, 0x00, 0x00, 0x14, 0x01, static_cast<std::uint8_t>(byte(random)),
                    static_cast<std::uint8_t>(eapLength >> 8),
                    static_cast<std::uint8_t>(eapLength)};
            noise(16);
            break;
        }
        case 3: { // MD5-Challenge whose value size runs past the packet
            const std::uint8_t id = static_cast<std::uint8_t>(byte(random));
            body = {0x01, 0x00, 0x00, 0x0A, 0x01, id, 0x00, 0x0A, 0x04,
                    static_cast<std::uint8_t>(16 + byte(random) % 200)};
            noise(0);
            break;
        }
        case 4: // EAPOL-Key descriptor cut short
            body = {0x01, 0x03, 0x00, 0x05, 0x01};
            noise(static_cast<std::size_t>(byte(random) % 5));
            break;
        }
        frames.push_back(orv::test::ethernetFrame(station.veth->adapterAddress(),
                                                  station.veth->peerAddress(), 0x888E, body));
    }
    return frames;
}

struct Sample {
    int second = 0;
    bool alive = false;
    long rss = 0, threads = 0, fds = 0;
    int dialogs = 0;
    std::string authorized;
};

// Ctrl-C or SIGTERM ends the run early, with the verdict so far, and takes
// down what it made.
std::atomic<bool> g_stop{false};
void stopSoon(int) {
    g_stop = true;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "fault soak: %s\n", why.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int count = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 10) : 4;
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10))
                                   : std::random_device{}();
    if (const std::string why = orv::test::namespaceTestsSkipReason(); !why.empty())
        return fail(why);
    if (const std::string why = orv::test::desktopToolsMissing(); !why.empty())
        return fail(why);
    std::printf("fault soak: %d minutes, %d adapters, seed %u\n", minutes, count, seed);
    std::signal(SIGINT, stopSoon);
    std::signal(SIGTERM, stopSoon);
    std::mt19937 random(seed);

    orv::test::TempRoot root;
    std::string why;
    if (!orv::devinstall::setWindowsVersion("2000") || !orv::devinstall::registerService("Lanvox") ||
        !orv::devinstall::makeSuiteSettings("/bin/true"))
        return fail("cannot set the machine up");
    std::vector<Station> stations(static_cast<std::size_t>(count));
    const auto startAuthenticator = [&](Station& station) {
        const auto dir =
            root.path() / (station.name + "-hostapd-" + std::to_string(++station.generation));
        station.hostapd = orv::test::HostapdPeer::start(
            station.veth->peerNamespace(), orv::test::VethPair::peerEnd(), dir, kUser, kPassword,
            why, kReauthenticateSeconds);
        station.authentications = std::make_unique<AuthenticationCount>(dir / "hostapd.log");
        return station.hostapd != nullptr;
    };
    for (int i = 0; i < count; ++i) {
        Station& station = stations[static_cast<std::size_t>(i)];
        station.name = "wlan" + std::to_string(i);
        station.ssid = "OV_Soak" + std::to_string(i);
        station.veth = orv::test::VethPair::make(why);
        if (!station.veth)
            return fail(why);
        orv::devinstall::InstallRequest request;
        request.name = station.name;
        request.interfaceName = station.veth->adapterEnd();
        orv::vadapter::DeviceEntry entry;
        if (!orv::devinstall::install(request, &entry))
            return fail("cannot install " + station.name);
        station.driver = entry.driver;
        if (!startAuthenticator(station))
            return fail(why);
    }
    if (!orv::vadapter::loadScenarioText(scenario(stations)))
        return fail("cannot load the scenario");
    const auto adapterOf = [](const Station& station) {
        return orv::vadapter::VirtualAdapter::byDriverKey(station.driver);
    };
    for (const Station& station : stations)
        if (const auto adapter = adapterOf(station); !adapter || adapter->join(station.ssid) != 0)
            return fail("cannot join " + station.ssid);

    auto desktop = orv::test::DesktopSession::start(root.path() / "runtime", why);
    if (!desktop)
        return fail(why);
    orv::test::Background monitor({std::string(ORV_BIN_DIR) + "/QZ-Wake"});
    const pid_t qzWake = monitor.pid();
    User user;

    const auto allAuthorized = [&] {
        return std::all_of(stations.begin(), stations.end(),
                           [](const Station& s) { return s.authorized(); });
    };
    const auto start = Clock::now();
    while (!allAuthorized()) {
        if (Clock::now() - start > 120s || g_stop)
            return fail("not every station authorized within 2 minutes");
        std::this_thread::sleep_for(200ms);
    }
    std::this_thread::sleep_for(3s); // the outcome boxes answered, the dialogs gone
    const int dialogsAtStart = user.dialogs();
    std::printf("all %d stations authorized after %.1f s, %d dialogs\n", count,
                seconds(Clock::now() - start), dialogsAtStart);

    std::vector<Sample> samples;
    const auto soakStart = Clock::now();
    const auto takeSample = [&] {
        Sample s;
        s.second = static_cast<int>(seconds(Clock::now() - soakStart));
        s.alive = alive(qzWake);
        s.rss = statusField(qzWake, "VmRSS");
        s.threads = statusField(qzWake, "Threads");
        s.fds = descriptors(qzWake);
        s.dialogs = user.dialogs();
        for (const Station& station : stations)
            s.authorized += station.authorized() ? 'A' : '-';
        samples.push_back(s);
        std::printf("%6ds  alive %-3s  VmRSS %6ld kB  threads %3ld  fds %3ld  dialogs %3d  "
                    "authorized %s\n",
                    s.second, s.alive ? "yes" : "NO", s.rss, s.threads, s.fds, s.dialogs,
                    s.authorized.c_str());
        std::fflush(stdout);
    };
    takeSample();
    auto nextSample = soakStart + kSampleEvery;
    const auto sampleWhenDue = [&] {
        if (Clock::now() >= nextSample) {
            takeSample();
            nextSample += kSampleEvery;
        }
    };
    // Waits without missing a sample.
    const auto pause = [&](Clock::duration span) {
        for (const auto until = Clock::now() + span; Clock::now() < until && !g_stop;) {
            sampleWhenDue();
            std::this_thread::sleep_for(std::min<Clock::duration>(100ms, until - Clock::now()));
        }
    };

    struct Outcome {
        int faults = 0;
        int recovered = 0;
        std::vector<double> times;
    };
    std::map<Fault, Outcome> outcomes;
    int expectedDialogs = 0; // one per supplicant started anew
    const auto soakEnd = soakStart + std::chrono::minutes(minutes);
    std::vector<Fault> order;
    std::uniform_int_distribution<int> pick(0, count - 1);
    std::uniform_int_distribution<int> pauseMs(5000, 12000);
    int faultNumber = 0;
    while (Clock::now() < soakEnd && !g_stop) {
        if (order.empty()) {
            order.assign(std::begin(kFaults), std::end(kFaults));
            std::shuffle(order.begin(), order.end(), random);
        }
        const Fault fault = order.back();
        order.pop_back();
        Station& target = stations[static_cast<std::size_t>(pick(random))];
        std::vector<Station*> hit{&target};
        if (fault == Fault::Kill) {
            hit.clear();
            for (Station& s : stations)
                hit.push_back(&s);
        }
        std::map<Station*, int> before;
        for (Station* s : hit)
            before[s] = s->authentications->now();
        const int dialogsBefore = user.dialogs();
        Clock::time_point over;
        switch (fault) {
        case Fault::Kill:
            ::kill(orv::test::lanvoxPid(), SIGKILL);
            over = Clock::now();
            expectedDialogs += count;
            break;
        case Fault::Unplug:
            orv::devinstall::setPlugged(target.name, false);
            pause(2s);
            orv::devinstall::setPlugged(target.name, true);
            over = Clock::now();
            expectedDialogs += 1;
            break;
        case Fault::Burst:
            for (const auto& frame : malformedFrames(target, random))
                target.veth->peerSend(frame);
            over = Clock::now();
            break;
        case Fault::Restart: {
            target.hostapd.reset();
            if (const auto adapter = adapterOf(target))
                adapter->disassociate();
            pause(1s);
            if (!startAuthenticator(target))
                return fail(why);
            before[&target] = 0;
            if (const auto adapter = adapterOf(target))
                adapter->join(target.ssid);
            over = Clock::now();
            break;
        }
        case Fault::Link:
            target.veth->setAdapterEndUp(false);
            pause(3s);
            target.veth->setAdapterEndUp(true);
            over = Clock::now();
            break;
        }
        ++faultNumber;
        Outcome& outcome = outcomes[fault];
        ++outcome.faults;
        // Recovered: every station hit authenticated anew and authorized.
        bool recovered = false;
        bool stayedAuthorized = true;
        const auto deadline = over + kRecoveryBound;
        while (Clock::now() < deadline && !g_stop) {
            if (fault == Fault::Burst)
                stayedAuthorized = stayedAuthorized && target.authorized();
            recovered = std::all_of(hit.begin(), hit.end(), [&](Station* s) {
                return s->authentications->now() > before[s] && s->authorized();
            });
            if (recovered)
                break;
            sampleWhenDue();
            std::this_thread::sleep_for(50ms);
        }
        const double took = seconds(Clock::now() - over);
        if (fault == Fault::Burst)
            recovered = recovered && stayedAuthorized && user.dialogs() == dialogsBefore;
        if (recovered) {
            ++outcome.recovered;
            outcome.times.push_back(took);
        }
        std::printf("fault %2d at %5.0fs: %-22s on %s: %s in %.2f s\n", faultNumber,
                    seconds(over - soakStart), nameOf(fault),
                    fault == Fault::Kill ? "all" : target.name.c_str(),
                    recovered ? "recovered" : "NOT RECOVERED", took);
        std::fflush(stdout);
        if (!alive(qzWake))
            break;
        pause(std::chrono::milliseconds(pauseMs(random)));
    }
    // Settled: the last dialogs answered, the old supplicants' threads gone.
    pause(5s);
    takeSample();

    std::printf("\nverdict after %d minutes, %d adapters, %d faults:\n", minutes, count,
                faultNumber);
    std::printf("  %-24s %6s %9s %10s %8s\n", "fault", "count", "recovered", "median s", "max s");
    bool everyRecovered = true;
    for (const Fault fault : kFaults) {
        Outcome& o = outcomes[fault];
        std::sort(o.times.begin(), o.times.end());
        const double median =
            o.times.empty() ? 0
            : o.times.size() % 2 ? o.times[o.times.size() / 2]
                                 : (o.times[o.times.size() / 2 - 1] + o.times[o.times.size() / 2]) / 2;
        const double max = o.times.empty() ? 0 : o.times.back();
        std::printf("  %-24s %6d %9d %10.2f %8.2f\n", nameOf(fault), o.faults, o.recovered, median,
                    max);
        everyRecovered = everyRecovered && o.recovered == o.faults;
    }
    const Sample& first = samples.front();
    const Sample& last = samples.back();
    const int newDialogs = last.dialogs - dialogsAtStart;
    std::printf("  (a burst has nothing to recover: the station stayed authorized and no dialog "
                "came; its time is to the next re-authentication, every %d s)\n",
                kReauthenticateSeconds);
    std::printf("  QZ-Wake alive %s; VmRSS %ld -> %ld kB (%+ld); threads %ld -> %ld; "
                "descriptors %ld -> %ld; dialogs %d (expected %d, one per supplicant started "
                "anew)\n",
                last.alive ? "yes" : "NO", first.rss, last.rss, last.rss - first.rss, first.threads,
                last.threads, first.fds, last.fds, newDialogs, expectedDialogs);
    const bool pass = last.alive && everyRecovered && last.rss - first.rss <= 1024 &&
                      last.threads == first.threads && last.fds == first.fds &&
                      newDialogs <= expectedDialogs;
    std::printf("  %s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
