// What the packet driver costs its callers, against the Lanvox service on a
// veth pair (needs root): one OID_GEN_MEDIA_CONNECT_STATUS query as the tray
// makes it every 500 ms, a frame's round trip to a peer that echoes it, and
// an OID_802_11_SSID query while another connection floods the service with
// requests. Each reports the median and 99th percentile of single calls (the
// flood also the 95th, and the requests a second the flooder was answered).
// Run:
//   sudo build/default/bin/lanvox_bench
#include "platform/win32/reg_key.h"
#include "orvlib/scenario_file.h"
#include "orvlib/virtual_adapter.h"
#include "platform/lanvox/device_io.h"
#include "platform/win32/events.h"
#include "tests/support/lanvox_support.h"
#include "tests/support/temp_root.h"
#include "tests/support/veth_pair.h"
#include "platform/lanvox/lanvox_wire.h"
#include "tools/device_install.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <optional>
#include <thread>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// An adapter associated over a veth pair, its service running, one NT handle open.
struct Machine {
    orv::test::TempRoot root;
    std::unique_ptr<orv::test::VethPair> veth;
    HANDLE device = INVALID_HANDLE_VALUE;
    std::string guid;
    orv::test::Mac station{};
    // Empty while set-up has succeeded; otherwise the reason it stopped. The constructor returns
    // early instead of throwing, so the text must be checked before the machine is used.
    std::string problem;

    Machine() {
        veth = orv::test::VethPair::make(problem);
        if (!veth)
            return;
        station = veth->adapterAddress();
        orv::devinstall::registerService("Lanvox");
        orv::vadapter::DeviceEntry entry;
        orv::devinstall::install({.name = "wlan0", .interfaceName = veth->adapterEnd()}, &entry);
        const auto peer = veth->peerAddress();
        char bssid[18];
        std::snprintf(bssid, sizeof bssid, "%02X:%02X:%02X:%02X:%02X:%02X", peer[0], peer[1],
                      peer[2], peer[3], peer[4], peer[5]);
        orv::vadapter::loadScenarioText(
            std::string("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\OrvPlatform\\Scenario\\"
                        "Networks\\01-Bench]\n\"SSID\"=\"OrvBench\"\n\"BSSID\"=\"") +
            bssid + "\"\n\"Channel\"=dword:00000001\n");
        orv::vadapter::VirtualAdapter::firstPresent()->join("OrvBench");
        if (!orv::test::startLanvox()) {
            problem = "cannot start the Lanvox service";
            return;
        }
        guid = orv::RegKey::open(HKEY_LOCAL_MACHINE, entry.driverKeyPath())
                .string("NetCfgInstanceId")
                .value_or("");
        device = CreateFileA(("\\\\.\\Lanvox_" + guid).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                             nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (device == INVALID_HANDLE_VALUE)
            problem = "cannot open the adapter: error " + std::to_string(GetLastError());
        for (int i = 0; i < 200 && problem.empty() && mediaState() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~Machine() {
        if (device != INVALID_HANDLE_VALUE)
            CloseHandle(device);
        orv::test::stopLanvox();
    }

    // As the tray asks: a zeroed 300-byte record, Length 100, query code
    // 0x80000004 of the NT build with Length + 11 bytes, no OVERLAPPED.
    std::uint32_t mediaState() const {
        std::uint8_t record[300];
        std::memset(record, 0, 100);
        const DWORD length = 100, oid = 0x00010114;
        // The record holds the OID at offset 0, the data length at 4 and the data from 8. The
        // fields are copied with memcpy because a byte array promises no alignment for a DWORD.
        std::memcpy(record + 4, &length, 4);
        std::memcpy(record, &oid, 4);
        DWORD returned = 0;
        // One buffer serves as input and output, so the answer lands over the request: 100 + 11 =
        // 111 bytes each way, within the 300.
        DeviceIoControl(device, 0x80000004, record, length + 11, record, length + 11, &returned,
                        nullptr);
        std::uint32_t state;
        std::memcpy(&state, record + 8, 4);
        return state;
    }
};

// Benchmark functions receive only their State, so the machine reaches them, and the echo thread,
// through this pointer. It is set before the benchmarks run and cleared before the machine is
// destroyed.
Machine* g_machine = nullptr;

// Sorts the caller's samples in place and picks by index: of 1000 samples, the median is number
// 500 and the 99th percentile number 990, counting from 0. A run that failed before its first
// sample adds no counters.
void report(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void MediaConnectQuery(benchmark::State& state) {
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(g_machine->mediaState());
        // The clock is read before push_back runs, so a growing vector does not count in the
        // sample, though it does in the library's own mean.
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    report(state, micros);
}
BENCHMARK(MediaConnectQuery);

// The peer sends every EAPOL frame addressed to it back with the addresses
// swapped (the service lends 802.1X frames only).
class Echo {
public:
    Echo() : m_thread([this] { run(); }) {}
    // The receive in run gives up after 100 ms, which bounds how long this join waits for the
    // thread to see the flag.
    ~Echo() {
        m_stop = true;
        m_thread.join();
    }

private:
    void run() {
        while (!m_stop) {
            const auto frame = g_machine->veth->peerReceive(
                [](auto f) {
                    const auto peer = g_machine->veth->peerAddress();
                    // 14 bytes is a full Ethernet header; testing the size first keeps the reads
                    // of the EtherType at 12 and 13 in bounds.
                    return f.size() >= 14 && f[12] == 0x88 && f[13] == 0x8E &&
                           std::equal(peer.begin(), peer.end(), f.begin());
                },
                std::chrono::milliseconds(100));
            if (!frame)
                continue;
            std::vector<std::uint8_t> back = *frame;
            // Both copies read from the received frame, not from back, whose destination is
            // already overwritten by the time the second one runs.
            std::copy(frame->begin() + 6, frame->begin() + 12, back.begin());
            std::copy(frame->begin(), frame->begin() + 6, back.begin() + 6);
            g_machine->veth->peerSend(back);
        }
    }
    // Declared before the thread so that it is initialised before run first reads it.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void FrameRoundTrip(benchmark::State& state) {
    Echo echo;
    const auto out = orv::test::ethernetFrame(
        g_machine->veth->peerAddress(), g_machine->station, 0x888E,
        std::vector<std::uint8_t>(static_cast<std::size_t>(state.range(0)), 0x5A));
    std::vector<std::uint8_t> in(2400);
    // Auto-reset events, one per direction, so that the write's completion cannot be taken for the
    // read's and each is ready again for the next pass.
    HANDLE readEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE writeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = Clock::now();
        OVERLAPPED reading{}, writing{};
        reading.hEvent = readEvent;
        writing.hEvent = writeEvent;
        DWORD count = 0;
        // The read is posted before the frame goes out, so a quick echo finds it waiting. Its
        // outcome is collected below by GetOverlappedResult.
        ReadFile(g_machine->device, in.data(), static_cast<DWORD>(in.size()), &count, &reading);
        if (!WriteFile(g_machine->device, out.data(), static_cast<DWORD>(out.size()), &count,
                       &writing))
            GetOverlappedResult(g_machine->device, &writing, &count, TRUE);
        // The echo changes only the addresses, so the length must match what was sent; count now
        // holds the read's byte count, not the write's.
        if (!GetOverlappedResult(g_machine->device, &reading, &count, TRUE) ||
            count != out.size()) {
            state.SkipWithError("the echo did not come back");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    CancelIo(g_machine->device);
    CloseHandle(readEvent);
    CloseHandle(writeEvent);
    report(state, micros);
}
// Payload bytes after the Ethernet header: a short frame, and 1500, the standard Ethernet maximum.
BENCHMARK(FrameRoundTrip)->Arg(18)->Arg(1500);

// A client of its own that opens the adapter and then sends OID queries as
// fast as the service takes them, reading the replies as they come: the
// answers it got, counted while the flood runs.
class Flood {
public:
    Flood() : m_thread([this] { run(); }) {}
    ~Flood() {
        m_stop = true;
        m_thread.join();
    }
    std::uint64_t answered() const { return m_answered; }

private:
    static std::vector<std::uint8_t> query(std::uint32_t id) {
        orv::lanvox::Message m;
        m.kind = orv::lanvox::Kind::Control;
        m.id = id;
        m.code = 0x80000004; // the NT build's OID query
        m.capacity = 111;
        m.data.assign(111, 0);
        const std::uint32_t oid = 0x0D010102, length = 100; // OID_802_11_SSID
        std::memcpy(m.data.data(), &oid, 4);
        std::memcpy(m.data.data() + 4, &length, 4);
        return orv::lanvox::encode(m);
    }

    void run() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = orv::lanvox::socketPath().string();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return;
        }
        orv::lanvox::Message open;
        open.kind = orv::lanvox::Kind::Open;
        open.build = orv::lanvox::Build::NT;
        open.name = g_machine->guid;
        // Many requests a write, as a flooder sends them.
        std::vector<std::uint8_t> batch;
        const auto one = query(2);
        for (int i = 0; i < 256; ++i)
            batch.insert(batch.end(), one.begin(), one.end());
        std::vector<std::uint8_t> out = orv::lanvox::encode(open);
        out.insert(out.end(), batch.begin(), batch.end());
        orv::lanvox::StreamDecoder replies;
        std::size_t sent = 0;
        std::vector<std::uint8_t> in(65536);
        while (!m_stop) {
            pollfd ready{fd, POLLIN | POLLOUT, 0};
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            if (ready.revents & POLLOUT) {
                const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent,
                                         MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0 && (sent += static_cast<std::size_t>(n)) == out.size()) {
                    out = batch;
                    sent = 0;
                }
            }
            if (ready.revents & POLLIN) {
                const ssize_t n = ::recv(fd, in.data(), in.size(), MSG_DONTWAIT);
                if (n <= 0 && !(n < 0 && errno == EAGAIN))
                    break;
                if (n > 0)
                    replies.feed(std::span(in.data(), static_cast<std::size_t>(n)));
                while (auto reply = replies.next())
                    m_answered += reply->kind == orv::lanvox::Kind::Reply;
            }
            if (ready.revents & (POLLHUP | POLLERR))
                break;
        }
        ::close(fd);
    }

    std::atomic<bool> m_stop{false};
    std::atomic<std::uint64_t> m_answered{0};
    std::thread m_thread;
};

// One SSID query (answered by the service, not from what it pushed) of
// another handle, alone (argument 0) or while the flood runs (1).
void QueryUnderAFlood(benchmark::State& state) {
    std::optional<Flood> flood;
    if (state.range(0) != 0) {
        flood.emplace();
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the flood under way
    }
    const std::uint64_t answeredBefore = flood ? flood->answered() : 0;
    const auto floodStart = Clock::now();
    std::vector<double> micros;
    for (auto _ : state) {
        std::uint8_t record[300] = {};
        const DWORD length = 100, oid = 0x0D010102;
        std::memcpy(record, &oid, 4);
        std::memcpy(record + 4, &length, 4);
        DWORD returned = 0;
        const auto start = Clock::now();
        if (!DeviceIoControl(g_machine->device, 0x80000004, record, length + 11, record,
                             length + 11, &returned, nullptr)) {
            state.SkipWithError("the query failed");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        // As a program asks: now and then, not back to back.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - floodStart).count();
    report(state, micros);
    if (!micros.empty()) {
        std::sort(micros.begin(), micros.end());
        state.counters["p95_us"] = micros[std::min(micros.size() - 1, micros.size() * 95 / 100)];
    }
    if (flood)
        state.counters["flood_answers_per_s"] =
            static_cast<double>(flood->answered() - answeredBefore) / seconds;
}
BENCHMARK(QueryUnderAFlood)->Arg(0)->Arg(1)->Iterations(500)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // A host that cannot run this is a skip and exits with 0; a set-up that fails later exits with
    // 1.
    if (const std::string why = orv::test::namespaceTestsSkipReason(); !why.empty()) {
        std::cerr << "lanvox_bench: " << why << "\n";
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    Machine machine;
    if (!machine.problem.empty()) {
        std::cerr << "lanvox_bench: " << machine.problem << "\n";
        return 1;
    }
    g_machine = &machine;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_machine = nullptr;
    return 0;
}
