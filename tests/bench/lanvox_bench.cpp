// What the packet driver costs its callers, against the Lanvox service on a
// veth pair (needs root): one OID_GEN_MEDIA_CONNECT_STATUS query as the tray
// makes it every 500 ms, and a frame's round trip to a peer that echoes it.
// Each reports the median and 99th percentile of single calls. Run:
//   sudo build/default/bin/lanvox_bench
#include "platform/win32/reg_key.h"
#include "orvlib/scenario_file.h"
#include "orvlib/virtual_adapter.h"
#include "platform/lanvox/device_io.h"
#include "platform/win32/events.h"
#include "tests/support/lanvox_support.h"
#include "tests/support/temp_root.h"
#include "tests/support/veth_pair.h"
#include "tools/device_install.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// An adapter associated over a veth pair, its service running, one NT handle open.
struct Machine {
    orv::test::TempRoot root;
    std::unique_ptr<orv::test::VethPair> veth;
    HANDLE device = INVALID_HANDLE_VALUE;
    orv::test::Mac station{};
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
        const std::string guid =
            orv::RegKey::open(HKEY_LOCAL_MACHINE, entry.driverKeyPath())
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
        std::memcpy(record + 4, &length, 4);
        std::memcpy(record, &oid, 4);
        DWORD returned = 0;
        DeviceIoControl(device, 0x80000004, record, length + 11, record, length + 11, &returned,
                        nullptr);
        std::uint32_t state;
        std::memcpy(&state, record + 8, 4);
        return state;
    }
};

Machine* g_machine = nullptr;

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
                    return f.size() >= 14 && f[12] == 0x88 && f[13] == 0x8E &&
                           std::equal(peer.begin(), peer.end(), f.begin());
                },
                std::chrono::milliseconds(100));
            if (!frame)
                continue;
            std::vector<std::uint8_t> back = *frame;
            std::copy(frame->begin() + 6, frame->begin() + 12, back.begin());
            std::copy(frame->begin(), frame->begin() + 6, back.begin() + 6);
            g_machine->veth->peerSend(back);
        }
    }
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void FrameRoundTrip(benchmark::State& state) {
    Echo echo;
    const auto out = orv::test::ethernetFrame(
        g_machine->veth->peerAddress(), g_machine->station, 0x888E,
        std::vector<std::uint8_t>(static_cast<std::size_t>(state.range(0)), 0x5A));
    std::vector<std::uint8_t> in(2400);
    HANDLE readEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE writeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = Clock::now();
        OVERLAPPED reading{}, writing{};
        reading.hEvent = readEvent;
        writing.hEvent = writeEvent;
        DWORD count = 0;
        ReadFile(g_machine->device, in.data(), static_cast<DWORD>(in.size()), &count, &reading);
        if (!WriteFile(g_machine->device, out.data(), static_cast<DWORD>(out.size()), &count,
                       &writing))
            GetOverlappedResult(g_machine->device, &writing, &count, TRUE);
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
BENCHMARK(FrameRoundTrip)->Arg(18)->Arg(1500);

} // namespace

int main(int argc, char** argv) {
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
