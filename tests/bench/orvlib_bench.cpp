// What the utility's 300 ms refresh costs in OrvLib calls, against an
// associated virtual adapter. Run:
//   build/default/bin/orvlib_bench --benchmark_repetitions=10
//   --benchmark_report_aggregates_only=true
#include "orvlib/OrvLib.h"
#include "orvlib/scenario_file.h"
#include "tools/device_install.h"

#include "tests/support/loopback_adapter.h"
#include "tests/support/temp_root.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// An adapter on lo, associated with the office network.
class AssociatedAdapter {
public:
    // The member m_root is constructed before this body runs, so the temporary root is in place
    // when the adapter is installed and the scenario loaded.
    AssociatedAdapter() {
        orv::test::installOnLoopback();
        std::ifstream in(std::string(ORV_SOURCE_DIR) + "/scenarios/office.reg");
        std::stringstream text;
        text << in.rdbuf();
        orv::vadapter::loadScenarioText(text.str());
        OV_Initialize(1);
        OV_SetSSID("OrvOffice");
        int state = 0;
        // Association happens in the background, so the link state is polled until it reads 1, for
        // at most 100 rounds of 20 ms, about 2 s. The null arguments are the details not needed
        // here.
        for (int i = 0; i < 100 && state != 1; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            OV_GetStatusLinkInfo(&state, nullptr, nullptr, nullptr);
        }
    }
    // Runs before m_root is destroyed, so the library is stopped while its temporary root still
    // exists.
    ~AssociatedAdapter() { OV_Stop(); }

private:
    orv::test::TempRoot m_root;
};

void LinkInfoAndStatistics(benchmark::State& state) {
    // Installing and associating happen outside the loop and are not timed.
    AssociatedAdapter adapter;
    int link = 0, type = 0;
    char ssid[OV_SSID_BUFFER];
    uint8_t bssid[6];
    uint32_t counters[OV_STATISTICS_COUNT];
    for (auto _ : state) {
        OV_GetStatusLinkInfo(&link, &type, ssid, bssid);
        OV_GetStatistics(counters);
        benchmark::DoNotOptimize(counters);
    }
}
BENCHMARK(LinkInfoAndStatistics);

// The calls of one refresh of the status page, level graphs and statistics.
void WholeRefresh(benchmark::State& state) {
    AssociatedAdapter adapter;
    char version[OV_VERSION_BUFFER], ssid[OV_SSID_BUFFER], mac[OV_MAC_TEXT_BUFFER];
    uint8_t rates[8], bssid[6], ip[4];
    uint32_t upTime, counters[OV_STATISTICS_COUNT];
    // Scratch for several calls, which overwrite each other's results; the values are not looked
    // at.
    int a, b;
    for (auto _ : state) {
        // One iteration is the 13 calls from here to OV_GetIsRadioOff, so the reported time is
        // their sum and can be set directly against the 300 ms period.
        OV_IsUnplug();
        OV_GetStatusDriverInfo(version, &upTime);
        OV_GetStatusPerformanceInfo(&a, rates);
        OV_GetStatusSecurityInfo(&a, &b);
        OV_GetStatusChannelInfo(&a, &b);
        OV_GetMacAddressString(mac);
        OV_GetStatusLinkInfo(&a, &b, ssid, bssid);
        OV_GetStatusMediaStatus();
        OV_GetStatusAPIP(ip);
        OV_GetStatusPowerMode();
        OV_GetStatusSignalInfo(&a, &b);
        OV_GetStatistics(counters);
        OV_GetIsRadioOff();
        benchmark::DoNotOptimize(counters);
    }
}
BENCHMARK(WholeRefresh);

} // namespace

BENCHMARK_MAIN();
