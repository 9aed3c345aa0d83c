// From init_eapol to AUTHENTICATED against hostapd (driver wired, EAP-MD5) on
// a veth pair, the credentials dialog and the outcome box answered at once
// from a 1 ms GUI timer. Needs root. Prints the median, minimum and maximum.
//
//   sudo build/default/bin/supplicant_bench [--runs=N]
#include "tests/integration/supplicant_on_veth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int g_runs = 21;

class SupplicantBench : public orv::test::SupplicantOnVeth {};

TEST_F(SupplicantBench, InitToAuthenticated) {
    answerer.setInterval(1);
    std::vector<double> ms;
    for (int run = 0; run < g_runs; ++run) {
        const auto begin = std::chrono::steady_clock::now();
        startSupplicant();
        ASSERT_TRUE(waitFor([&] {
            return supplicant->paeState == PaeState::Authenticated && supplicant->suppStatus == 1;
        })) << "run "
            << run;
        const auto end = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
        orv::test::Worker stopper([&] { return supplicant->cleanup_eapol(); });
        ASSERT_TRUE(stopper.waitProcessingEvents());
        supplicant.reset();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("init_eapol to AUTHENTICATED over %d runs: median %.2f ms, min %.2f ms, "
                "max %.2f ms\n",
                g_runs, ms[ms.size() / 2], ms.front(), ms.back());
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--runs=", 7) == 0)
            g_runs = std::max(1, std::atoi(argv[i] + 7));
    return RUN_ALL_TESTS();
}
