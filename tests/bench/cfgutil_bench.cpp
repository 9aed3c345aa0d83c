// The configuration utility's window: from its making to its first paint (the
// adapter library started, the faces loaded, the mask regions built, every
// page made, the shape set and the face painted), and one 300 ms refresh with
// every page built (with its look at the profile store, nothing changed); one
// change to a store of 100 profiles, read, changed, written back and committed.
//   QT_QPA_PLATFORM=offscreen build/default/bin/cfgutil_bench --benchmark_repetitions=10
#include "cfgutil/cfgutil_resources.h"
#include "cfgutil/main_frame.h"
#include "cfgutil/pages/config_page.h"
#include "cfgutil/profiles/profile_store.h"
#include "orvlib/OrvLib.h"
#include "tests/support/loopback_adapter.h"
#include "tests/support/temp_root.h"
#include "tools/device_install.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>
#include <string>
#include <vector>

namespace {

void installAdapter() {
    orv::test::installOnLoopback();
    orv::devinstall::loadScenarioFile(ORV_SOURCE_DIR "/scenarios/office.reg");
}

void StartToFirstPaint(benchmark::State& state) {
    orv::test::TempRoot root;
    installAdapter();
    for (auto _ : state) {
        auto frame = std::make_unique<CMainFrame>(ScreenScale{});
        if (!frame->Create()) {
            state.SkipWithError("no adapter");
            break;
        }
        frame->AttachSkin();
        frame->show();
        frame->repaint();
        state.PauseTiming();
        frame.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(StartToFirstPaint)->Unit(benchmark::kMillisecond);

void RefreshEveryPage(benchmark::State& state) {
    orv::test::TempRoot root;
    installAdapter();
    CMainFrame frame(ScreenScale{});
    if (!frame.Create()) {
        state.SkipWithError("no adapter");
        return;
    }
    frame.AttachSkin();
    frame.show();
    for (auto _ : state)
        frame.OnTimer();
}
BENCHMARK(RefreshEveryPage)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// The page's look at the store alone, when nothing was committed since.
void RefreshProfilesUnchanged(benchmark::State& state) {
    orv::test::TempRoot root;
    installAdapter();
    CMainFrame frame(ScreenScale{});
    if (!frame.Create()) {
        state.SkipWithError("no adapter");
        return;
    }
    CConfigPage* page = CConfigPage::Of(frame.ConfigContainer());
    page->RefreshProfiles();
    for (auto _ : state)
        page->RefreshProfiles();
}
BENCHMARK(RefreshProfilesUnchanged)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

std::vector<WirelessProfile> hundredProfiles() {
    std::vector<WirelessProfile> table(kProfileCapacity);
    for (int i = 0; i < kProfileCapacity; ++i) {
        table[static_cast<std::size_t>(i)].SetSsid("Net-" + std::to_string(i));
        table[static_cast<std::size_t>(i)].flags = kProfileWep | kProfileInfrastructure;
        table[static_cast<std::size_t>(i)].keyLength[0] = 13;
    }
    return table;
}

// One change through the store's change path against 100 stored profiles:
// the default mark moved between two of them (range 0), or one of them
// replaced as the default (range 1), each with its commit.
void ChangeAHundredProfileStore(benchmark::State& state) {
    orv::test::TempRoot root;
    installAdapter();
    if (!OV_Initialize(1) || !SaveProfiles(hundredProfiles())) {
        state.SkipWithError("no adapter");
        return;
    }
    const std::vector<WirelessProfile> table = hundredProfiles();
    StoredProfiles after;
    int turn = 0;
    for (auto _ : state) {
        const WirelessProfile& profile = table[static_cast<std::size_t>(turn++ % 2 ? 17 : 83)];
        const ProfileChangeResult result = state.range(0) == 0
                                               ? StoreDefaultProfile(profile.Ssid(), after)
                                               : StoreProfileAsDefault(profile, after);
        if (result.change != ProfileChange::Stored) {
            state.SkipWithError("the change was refused");
            break;
        }
    }
    OV_Stop();
}
BENCHMARK(ChangeAHundredProfileStore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    orv::res::setProgramTable(&CfgUtilResources());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
