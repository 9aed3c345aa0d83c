// One tick of the link monitor with one adapter installed and the icon shown:
// the ShowIcon read, the counts, the picture and the tray update.
//   QT_QPA_PLATFORM=offscreen build/default/bin/link_monitor_bench --benchmark_repetitions=10
#include "monitor/link_monitor_resources.h"
#include "monitor/orv_wake_view.h"
#include "tests/support/loopback_adapter.h"
#include "tests/support/temp_root.h"
#include "tools/device_install.h"

#include <benchmark/benchmark.h>

#include <QApplication>

namespace {

class SilentTray : public TrayIcon {
public:
    void add(const QIcon&, const QString&) override {}
    void modify(const QIcon&, const QString&) override {}
    void remove() override {}
};

void TickWithOneAdapter(benchmark::State& state) {
    orv::test::TempRoot root;
    orv::test::installOnLoopback();
    orv::devinstall::makeSuiteSettings("/usr/bin/true");
    COrvWakeView view(std::make_unique<SilentTray>());
    view.OnTimer(); // the start-up poll
    for (auto _ : state)
        view.OnTimer();
    state.counters["icon shown"] = view.m_bIconShown;
}
BENCHMARK(TickWithOneAdapter);

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    orv::res::setProgramTable(&kLinkMonitorResources);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
