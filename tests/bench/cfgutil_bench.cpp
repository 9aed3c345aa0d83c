// The configuration utility's window: from its making to its first paint (the
// adapter library started, the faces loaded, the mask regions built, every
// page made, the shape set and the face painted), and one 300 ms refresh with
// every page built.
//   QT_QPA_PLATFORM=offscreen build/default/bin/cfgutil_bench --benchmark_repetitions=10
#include "cfgutil/cfgutil_resources.h"
#include "cfgutil/main_frame.h"
#include "tests/support/loopback_adapter.h"
#include "tests/support/temp_root.h"
#include "tools/device_install.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>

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

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    orv::res::setProgramTable(&CfgUtilResources());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
